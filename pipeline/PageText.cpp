#include "pipeline/PageText.h"

#include <QLocale>

#include <cmath>

namespace PageText {

int InStr(const QString& text, const QString& what)
{
    return InStr(1, text, what);
}

int InStr(int start, const QString& text, const QString& what)
{
    if (start < 1)
        throw HandlerFailure("search start before the text");
    if (start > text.size() + 1)
        return 0;
    const qsizetype i = text.indexOf(what, start - 1, Qt::CaseInsensitive);
    return i < 0 ? 0 : int(i) + 1;
}

int InStrRev(const QString& text, const QString& what, int start)
{
    if (start == 0 || start < -1)
        throw HandlerFailure("backward search from before the text");
    if (start == -1)
        start = int(text.size());
    if (start > text.size())
        return 0;
    // The match must lie wholly within the first start characters.
    const qsizetype from = qsizetype(start) - what.size();
    if (from < 0)
        return 0;
    const qsizetype i = text.lastIndexOf(what, from, Qt::CaseInsensitive);
    return i < 0 ? 0 : int(i) + 1;
}

QString Mid(const QString& text, int start, int length)
{
    if (start < 1)
        throw HandlerFailure("cut before the text");
    if (length < 0)
        throw HandlerFailure("cut of negative length");
    if (start > text.size())
        return QString();
    return text.mid(start - 1, length);
}

QString Mid(const QString& text, int start)
{
    if (start < 1)
        throw HandlerFailure("cut before the text");
    return text.mid(start - 1);
}

QString CutAfter(const QString& text, int marker, int markerLength, int end)
{
    return Mid(text, marker + markerLength, end - marker - markerLength);
}

QString ReplaceText(const QString& text, const QString& what, const QString& with)
{
    if (what.isEmpty())
        return text;
    QString out = text;
    return out.replace(what, with, Qt::CaseInsensitive);
}

bool IsNumeric(const QString& text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v);
}

double ToNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        throw HandlerFailure("not a number");
    return v;
}

QString NumberText(double value)
{
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return loc.toString(qint64(value));
    return loc.toString(value, 'g', QLocale::FloatingPointShortest);
}

double RoundHalfEven(double value)
{
    return std::nearbyint(value); // the default rounding mode goes to the even neighbour
}

} // namespace PageText

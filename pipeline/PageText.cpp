#include "pipeline/PageText.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace PageText {
namespace {

// Searching a page with Qt::CaseInsensitive folds every character it passes,
// in a loop that cannot skip far for short markers: a pass over a big page
// costs tens of milliseconds a marker. The handlers' markers are ASCII, and a
// character matches an ASCII one only where its case fold is that character,
// so such a marker is found by scanning for the few units that fold to its
// first character, eight at a time, and comparing the rest by table.

// Each UTF-16 unit's case fold where that is ASCII, else 0x80 (which no
// ASCII character folds to).
const std::array<uchar, 0x10000>& asciiFolds()
{
    static const std::array<uchar, 0x10000> folds = [] {
        std::array<uchar, 0x10000> t{};
        for (uint u = 0; u < 0x10000; ++u) {
            const char16_t f = QChar::toCaseFolded(char16_t(u));
            t[u] = f < 0x80 ? uchar(f) : uchar(0x80);
        }
        return t;
    }();
    return folds;
}

// The units whose fold is a given ASCII character ("k": "k", "K" and KELVIN SIGN).
struct FoldSources
{
    std::array<char16_t, 4> unit{};
    int count = 0;
    bool tooMany = false;
};

const std::array<FoldSources, 128>& foldSources()
{
    static const std::array<FoldSources, 128> sources = [] {
        std::array<FoldSources, 128> t{};
        const auto& folds = asciiFolds();
        for (uint u = 0; u < 0x10000; ++u) {
            if (folds[u] >= 0x80)
                continue;
            FoldSources& s = t[folds[u]];
            if (s.count == int(s.unit.size()))
                s.tooMany = true;
            else
                s.unit[size_t(s.count++)] = char16_t(u);
        }
        return t;
    }();
    return sources;
}

// A non-empty all-ASCII marker, ready for a scan; false for any other text
// (searched by QString itself).
struct AsciiMarker
{
    const char16_t* text = nullptr;
    qsizetype size = 0;
    const FoldSources* first = nullptr;
};

bool asciiMarker(const QString& what, AsciiMarker* m)
{
    if (what.isEmpty())
        return false;
    for (QChar c : what) {
        if (c.unicode() >= 0x80)
            return false;
    }
    m->text = reinterpret_cast<const char16_t*>(what.constData());
    m->size = what.size();
    m->first = &foldSources()[asciiFolds()[m->text[0]]];
    return !m->first->tooMany;
}

thread_local qint64 t_folded = 0;

// Counts into the thread's total once, when a search ends.
struct FoldCount
{
    qint64 n = 0;
    ~FoldCount() { t_folded += n; }
};

// Whether the marker's characters after the first match at h[i].
inline bool restMatches(const char16_t* h, qsizetype i, const AsciiMarker& m, FoldCount& folded)
{
    const auto& folds = asciiFolds();
    for (qsizetype k = 1; k < m.size; ++k) {
        if (folds[h[i + k]] != folds[m.text[k]]) {
            folded.n += k;
            return false;
        }
    }
    folded.n += m.size - 1;
    return true;
}

// What QString's own case-insensitive search folds: every character from
// from up to the end of the match it found, or to the end of the text.
void countFolding(qsizetype from, qsizetype found, qsizetype matchSize, qsizetype textSize)
{
    t_folded += found < 0 ? std::max<qsizetype>(textSize - from, 0) : found - from + matchSize;
}

inline bool isFirst(char16_t u, const AsciiMarker& m)
{
    for (int k = 0; k < m.first->count; ++k) {
        if (u == m.first->unit[size_t(k)])
            return true;
    }
    return false;
}

#if defined(__SSE2__)
// Bit pairs set where one of the eight units at p is a first-character unit.
inline uint firstMask(const char16_t* p, const __m128i (&units)[4])
{
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(x, units[0]), _mm_cmpeq_epi16(x, units[1])),
                                     _mm_or_si128(_mm_cmpeq_epi16(x, units[2]), _mm_cmpeq_epi16(x, units[3])));
    return uint(_mm_movemask_epi8(hit));
}

void loadUnits(const AsciiMarker& m, __m128i (&units)[4])
{
    for (int k = 0; k < 4; ++k)
        units[k] = _mm_set1_epi16(short(m.first->unit[size_t(k < m.first->count ? k : 0)]));
}
#endif

// The first i in [from, last] where the marker begins, or -1.
qsizetype findForward(const char16_t* h, qsizetype from, qsizetype last, const AsciiMarker& m)
{
    FoldCount folded;
    qsizetype i = from;
#if defined(__SSE2__)
    __m128i units[4];
    loadUnits(m, units);
    for (; i + 7 <= last; i += 8) {
        for (uint mask = firstMask(h + i, units); mask; mask &= mask - 1) {
            const qsizetype j = i + qsizetype(__builtin_ctz(mask) / 2);
            mask &= mask - 1; // both bits of the unit
            if (restMatches(h, j, m, folded))
                return j;
        }
    }
#endif
    for (; i <= last; ++i) {
        if (isFirst(h[i], m) && restMatches(h, i, m, folded))
            return i;
    }
    return -1;
}

// The last i in [0, from] where the marker begins, or -1.
qsizetype findBackward(const char16_t* h, qsizetype from, const AsciiMarker& m)
{
    FoldCount folded;
    qsizetype i = from;
#if defined(__SSE2__)
    __m128i units[4];
    loadUnits(m, units);
    for (; i >= 7; i -= 8) {
        for (uint mask = firstMask(h + i - 7, units); mask;) {
            const int top = 31 - __builtin_clz(mask);
            const qsizetype j = i - 7 + qsizetype(top / 2);
            mask &= ~(3u << (top & ~1));
            if (restMatches(h, j, m, folded))
                return j;
        }
    }
#endif
    for (; i >= 0; --i) {
        if (isFirst(h[i], m) && restMatches(h, i, m, folded))
            return i;
    }
    return -1;
}

} // namespace

qint64 FoldedComparisons()
{
    return t_folded;
}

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
    AsciiMarker m;
    qsizetype i = -1;
    if (asciiMarker(what, &m)) {
        const auto* h = reinterpret_cast<const char16_t*>(text.constData());
        i = findForward(h, start - 1, text.size() - m.size, m);
    } else {
        i = text.indexOf(what, start - 1, Qt::CaseInsensitive);
        countFolding(start - 1, i, what.size(), text.size());
    }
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
    AsciiMarker m;
    if (asciiMarker(what, &m)) {
        const qsizetype i = findBackward(reinterpret_cast<const char16_t*>(text.constData()), from, m);
        return i < 0 ? 0 : int(i) + 1;
    }
    const qsizetype i = text.lastIndexOf(what, from, Qt::CaseInsensitive);
    // Backwards from the last place a match can begin.
    t_folded += i < 0 ? from + what.size() : from - i + what.size();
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

QString ReplaceText(QString text, const QString& what, const QString& with)
{
    // QString::replace moves the whole rest of the text for every 1024
    // matches: on a big page with many matches that is quadratic. One pass
    // here, in place when the text gets no longer.
    if (what.isEmpty())
        return text;
    AsciiMarker m;
    if (!asciiMarker(what, &m)) {
        countFolding(0, -1, 0, text.size());
        return text.replace(what, with, Qt::CaseInsensitive);
    }
    auto next = [&](qsizetype from) {
        return findForward(reinterpret_cast<const char16_t*>(text.constData()), from, text.size() - what.size(), m);
    };
    qsizetype at = next(0);
    if (at < 0)
        return text;
    if (with.size() > what.size()) {
        QString out;
        out.reserve(text.size() + with.size() - what.size());
        qsizetype from = 0;
        for (; at >= 0; at = next(from)) {
            out.append(text.constData() + from, at - from);
            out.append(with);
            from = at + what.size();
        }
        out.append(text.constData() + from, text.size() - from);
        return out;
    }
    // The matches are found in the text as it was: writing stays behind reading.
    const QString replacement = with; // with may be a part of text
    QChar* d = text.data();
    qsizetype to = at;
    qsizetype from = at;
    for (; at >= 0; at = next(from)) {
        if (at > from)
            std::copy(d + from, d + at, d + to);
        to += at - from;
        std::copy(replacement.constData(), replacement.constData() + replacement.size(), d + to);
        to += replacement.size();
        from = at + what.size();
    }
    std::copy(d + from, d + text.size(), d + to);
    text.truncate(to + (text.size() - from));
    return text;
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

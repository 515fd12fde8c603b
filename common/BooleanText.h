#pragma once

#include <QString>

namespace BooleanText {

// The ordinary Boolean conversion of a stored setting: "True"/"False" in any
// case, or a number (0 is false). *ok is false for any other text.
inline bool ToBoolean(const QString& text, bool* ok)
{
    const QString t = text.trimmed();
    *ok = true;
    if (t.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    const double number = t.toDouble(ok);
    return *ok && number != 0;
}

} // namespace BooleanText

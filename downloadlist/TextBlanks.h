#pragma once

#include <QString>

namespace downloadlist_detail {

// Removes leading and trailing blanks (spaces only: tabs and line breaks stay).
inline QString trimBlanks(const QString& text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && text[b] == u' ')
        ++b;
    while (e > b && text[e - 1] == u' ')
        --e;
    return text.mid(b, e - b);
}

} // namespace downloadlist_detail

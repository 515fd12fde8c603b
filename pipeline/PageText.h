#pragma once

#include <QString>

#include <stdexcept>

// Text steps of the page handlers, with positions counted from 1 and 0 for
// "not found". A cut that cannot start or has a negative length is a failure
// (HandlerFailure) that the handler turns into its failure ending.
namespace PageText {

struct HandlerFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Case-insensitive searches.
int InStr(const QString& text, const QString& what);
int InStr(int start, const QString& text, const QString& what);
// The last occurrence that begins at or before start (-1: anywhere).
int InStrRev(const QString& text, const QString& what, int start = -1);

// The characters this thread's searches (InStr, InStrRev, ReplaceText) have
// compared one by one with their case folded, since the thread began. The
// quick scan for a marker's first character folds nothing; a search that
// folds its way through the text counts every character it passes.
qint64 FoldedComparisons();

// length characters from start; the rest of the text from start.
QString Mid(const QString& text, int start, int length);
QString Mid(const QString& text, int start);
// The text between a marker of markerLength characters found at position
// marker and position end (not included): Mid(text, marker + markerLength,
// end - marker - markerLength). An end inside the marker is a failure.
QString CutAfter(const QString& text, int marker, int markerLength, int end);

// Every occurrence of what, compared without letter case, replaced, left to
// right as QString::replace does. A text handed over (std::move) is changed
// in place when it gets no longer.
QString ReplaceText(QString text, const QString& what, const QString& with);

// A number in the user's number format, blanks around it allowed.
bool IsNumeric(const QString& text);
double ToNumber(const QString& text); // throws when not IsNumeric

// A number written the user's way: no trailing zeros, the locale's separator,
// no group separators.
QString NumberText(double value);

// Rounds half to even.
double RoundHalfEven(double value);

} // namespace PageText

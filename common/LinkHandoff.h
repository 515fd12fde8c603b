#pragma once

#include <QLatin1String>
#include <QString>

// The text handed to the main program's link box, and the door it goes through.
namespace LinkHandoff {

// A text whose first 14 characters, in any case, are this prefix is one
// address caught in a browser.
inline constexpr QLatin1String Prefix(":TALLYTABPORT:");

// True when the handle names the link box of a running main program.
bool IsLinkBox(quint32 hwnd);
// Sends the text to that link box and returns once the main program has
// handled it; false when it could not be delivered.
bool Send(quint32 hwnd, const QString& text);

} // namespace LinkHandoff

#pragma once

#include <QLatin1String>
#include <QString>

// The text handed to the main program's link box, and the door it goes through.
namespace LinkHandoff {

// A text whose first 14 characters, in any case, are this prefix is one
// address caught in a browser.
inline constexpr QLatin1String Prefix(":TALLYTABPORT:");

// The window class of the main program's hidden link box.
inline constexpr char LinkBoxClassName[] = "HaulwiseLinkBox";

// The running main program's single-instance lock. While it runs, the lock's
// file names its link box, so a relay finds it without opening the settings.
QString InstanceLockName();
// The link box named in that file; 0 when it names none.
qint32 PublishedLinkBox();

// True when the handle names the link box of a running main program other
// than this process.
bool IsLinkBox(qint32 hwnd);
// Sends the text (WM_SETTEXT, in the locale's encoding) to that link box and
// returns once the main program has handled it; false when it was not delivered.
bool Send(qint32 hwnd, const QString& text);

// The registered window message a later start without links sends to the
// running copy's link box; the copy answers 1 when it came to the front
// (where no tray shows its icon), 0 when the user finds it in the tray.
inline constexpr char ShowRunningCopyMessage[] = "HaulwiseShowRunningCopy";
bool AskToShow(qint32 hwnd);

} // namespace LinkHandoff

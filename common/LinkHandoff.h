#pragma once

#include <QByteArray>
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

// What the running copy publishes beside its list's guard so that a start of
// the same user reaches its link box from any session: handles and
// registered message numbers are those of its own runtime folder, so the
// question goes straight to its window socket.
struct RunningCopy
{
    quint32 processId = 0;
    qint32 linkBox = 0;
    quint32 showMessage = 0; // its number for ShowRunningCopyMessage
    QByteArray socket;       // the full path of its window socket

    bool isValid() const;
    // Lines "pid <n>", "box <n>", "show <n>", then "socket <path>" to the end.
    QByteArray toText() const;
    // Invalid for anything that is not such a text.
    static RunningCopy fromText(const QByteArray& text);
    // This process with that link box; invalid when other processes can not reach it.
    static RunningCopy thisProcess(qint32 linkBox);
};
// The most a published RunningCopy text holds.
inline constexpr qsizetype MaxRunningCopyText = 8192;

// What asking the copy's socket found.
enum class Reach {
    LinkBox,   // its link box is alive: it takes texts
    Gone,      // nobody listens at its socket, or not that process
    NoLinkBox, // the process answers, but has no such link box (starting or closing), or gave no answer
};
// Waits at most timeoutMs for the answer (the connect included).
Reach Check(const RunningCopy& copy, int timeoutMs = 10000);
// As Send and AskToShow above, through the copy's socket. Each exchange is
// bounded in time and ends at a termination request (see win::SendMessageAt).
bool Send(const RunningCopy& copy, const QString& text);
bool AskToShow(const RunningCopy& copy);

} // namespace LinkHandoff

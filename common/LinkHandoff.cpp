/*
 * Finds the running main program's link box and hands it texts in two ways: directly by window
 * handle (PublishedLinkBox, IsLinkBox and the qint32 forms of Send and AskToShow), or through a
 * RunningCopy record naming the copy's process, link box, show-message number and window socket.
 * toText writes that record and fromText reads it back, accepting only what isValid allows;
 * thisProcess builds the record for this process. Check and the RunningCopy forms of Send and
 * AskToShow refuse an invalid record before going to the socket through the win helpers.
 */
#include "common/LinkHandoff.h"

#include "platform/shell/InstanceLock.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowTable.h"

#include <QByteArray>

#include <cstring>
#include <unistd.h>

namespace LinkHandoff {

QString InstanceLockName()
{
    // PublishedLinkBox looks up the lock's published text under this same joined name.
    return QStringLiteral("CorvantisHaulwiseDownloadManager") + QStringLiteral("HaulwiseDownloadManager");
}

qint32 PublishedLinkBox()
{
    bool numeric = false;
    // The trimmed text must parse whole as a number: "123" gives 123, while "abc", "0" or "-5"
    // give 0.
    const qint32 handle = shell::InstanceLock::published(InstanceLockName()).trimmed().toInt(&numeric);
    return numeric && handle > 0 ? handle : 0;
}

bool IsLinkBox(qint32 hwnd)
{
    if (hwnd <= 0)
        return false;
    // One question to the process that owns the window: who it is and the class.
    win32::DWORD owner = 0;
    char className[64] = {};
    if (!win::WindowOwnerAndClass(hwnd, &owner, className, int(sizeof className)))
        return false;
    // A box owned by this very process is refused, so a start never hands links to itself.
    if (owner == win32::DWORD(::getpid()))
        return false;
    return std::strcmp(className, LinkBoxClassName) == 0;
}

bool Send(qint32 hwnd, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    // The bytes stay alive until SendMessageA returns after the handler ran; a result of 0 counts
    // as not delivered.
    return win32::SendMessageA(hwnd, win32::WM_SETTEXT, 0, reinterpret_cast<win32::LPARAM>(bytes.constData())) != 0;
}

bool AskToShow(qint32 hwnd)
{
    // Every process registering the same name gets the same number; 0 means registration failed,
    // and only an answer of exactly 1 returns true, so the tray answer 0 gives false.
    const win32::UINT message = win32::RegisterWindowMessageA(ShowRunningCopyMessage);
    return message != 0 && win32::SendMessageA(hwnd, message, 0, 0) == 1;
}

namespace {

// Registered message numbers start here.
constexpr quint32 kFirstRegistered = 0xC000;
// isValid accepts a show number only from kFirstRegistered through kLastRegistered.
constexpr quint32 kLastRegistered = 0xFFFF;

// "<key> <decimal>" as the whole line; false for anything else.
bool numberLine(const QByteArray& line, const char* key, qint64* value)
{
    const QByteArray prefix = QByteArray(key) + ' ';
    if (!line.startsWith(prefix))
        return false;
    const QByteArray digits = line.mid(prefix.size());
    bool ok = false;
    *value = digits.toLongLong(&ok);
    // "pid 42" with key "pid" gives 42; "pid ", "pid +42" and "pid  42" are refused whatever
    // toLongLong makes of them.
    return ok && !digits.isEmpty() && digits.front() != '+' && digits.front() != ' ';
}

} // namespace

bool RunningCopy::isValid() const
{
    // Every field must be set: positive pid and box, a show number in the registered range, and an
    // absolute socket path with no NUL byte.
    return processId > 0 && linkBox > 0 && showMessage >= kFirstRegistered && showMessage <= kLastRegistered
        && socket.startsWith('/') && !socket.contains('\0');
}

QByteArray RunningCopy::toText() const
{
    // Pid 42, box 7, show 49200 and socket /run/x give "pid 42\nbox 7\nshow 49200\nsocket
    // /run/x\n".
    return "pid " + QByteArray::number(processId) + "\nbox " + QByteArray::number(linkBox) + "\nshow "
           + QByteArray::number(showMessage) + "\nsocket " + socket + '\n';
}

RunningCopy RunningCopy::fromText(const QByteArray& text)
{
    RunningCopy copy;
    // A text over MaxRunningCopyText bytes, or without a final newline, yields the default,
    // invalid copy.
    if (text.size() > MaxRunningCopyText || !text.endsWith('\n'))
        return copy;
    // Three number lines; the socket's path is the rest, whatever it holds.
    qsizetype pos = 0;
    QByteArray lines[3];
    for (QByteArray& line : lines) {
        const qsizetype end = text.indexOf('\n', pos);
        if (end < 0)
            return copy;
        line = text.mid(pos, end - pos);
        pos = end + 1;
    }
    qint64 pid = 0, box = 0, show = 0;
    // Only the final newline is dropped, so the socket path may itself hold further newlines.
    const QByteArray rest = text.mid(pos, text.size() - pos - 1);
    // Each number is range-checked before narrowing: pid and box must fit a positive qint32 and
    // show an unsigned 32-bit value; isValid then narrows show to the registered range.
    if (!numberLine(lines[0], "pid", &pid) || !numberLine(lines[1], "box", &box)
        || !numberLine(lines[2], "show", &show) || !rest.startsWith("socket ") || pid <= 0 || pid > 0x7FFFFFFF
        || box <= 0 || box > 0x7FFFFFFF || show < 0 || show > 0xFFFFFFFF)
        return copy;
    RunningCopy parsed;
    parsed.processId = quint32(pid);
    parsed.linkBox = qint32(box);
    parsed.showMessage = quint32(show);
    // Skips the 7 characters of "socket ".
    parsed.socket = rest.mid(7);
    return parsed.isValid() ? parsed : copy;
}

RunningCopy RunningCopy::thisProcess(qint32 linkBox)
{
    RunningCopy copy;
    // An unreachable link box yields an invalid copy before any field is filled.
    if (!win::reachableFromOtherProcesses(linkBox))
        return copy;
    copy.processId = quint32(::getpid());
    copy.linkBox = linkBox;
    copy.showMessage = win32::RegisterWindowMessageA(ShowRunningCopyMessage);
    copy.socket = win::ownWindowSocket();
    // The final check also catches a failed registration (0) or a socket path that is not
    // absolute.
    return copy.isValid() ? copy : RunningCopy();
}

Reach Check(const RunningCopy& copy, int timeoutMs)
{
    // An invalid record, or one naming this process, counts as Gone without asking anything.
    if (!copy.isValid() || copy.processId == quint32(::getpid()))
        return Reach::Gone;
    win32::DWORD owner = 0;
    QByteArray className;
    switch (win::WindowOwnerAndClassAt(copy.socket, copy.processId, copy.linkBox, &owner, &className, timeoutMs)) {
    case win::PeerAnswer::Gone: return Reach::Gone;
    case win::PeerAnswer::NoAnswer: return Reach::NoLinkBox;
    case win::PeerAnswer::Answered: break;
    }
    // An answer counts only when its owner is the recorded process and its class is
    // LinkBoxClassName; any other window at that handle gives NoLinkBox.
    return owner == copy.processId && className == LinkBoxClassName ? Reach::LinkBox : Reach::NoLinkBox;
}

bool Send(const RunningCopy& copy, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    win32::LRESULT result = 0;
    // True only for a valid record whose message was answered with a non-zero result; bytes
    // outlive the exchange.
    return copy.isValid()
        && win::SendMessageAt(copy.socket, copy.processId, copy.linkBox, win32::WM_SETTEXT, 0,
                              reinterpret_cast<win32::LPARAM>(bytes.constData()), &result)
               == win::PeerAnswer::Answered
        && result != 0;
}

bool AskToShow(const RunningCopy& copy)
{
    win32::LRESULT result = 0;
    // Uses the number recorded by the copy rather than registering the name here, so it is the one
    // that process knows.
    return copy.isValid()
        && win::SendMessageAt(copy.socket, copy.processId, copy.linkBox, copy.showMessage, 0, 0, &result)
               == win::PeerAnswer::Answered
        && result == 1;
}

} // namespace LinkHandoff

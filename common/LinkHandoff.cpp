#include "common/LinkHandoff.h"

#include "platform/win/WinUser.h"

#include <QByteArray>

#include <cstring>
#include <unistd.h>

namespace LinkHandoff {

bool IsLinkBox(qint32 hwnd)
{
    if (hwnd <= 0)
        return false;
    // Each question about another process's window is a round trip to that
    // process, so two are asked: its owner (none when there is no such window)
    // and its class.
    win32::DWORD owner = 0;
    win32::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == 0 || owner == win32::DWORD(::getpid()))
        return false;
    char className[64] = {};
    win32::GetClassNameA(hwnd, className, int(sizeof className));
    return std::strcmp(className, LinkBoxClassName) == 0;
}

bool Send(qint32 hwnd, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return win32::SendMessageA(hwnd, win32::WM_SETTEXT, 0, reinterpret_cast<win32::LPARAM>(bytes.constData())) != 0;
}

} // namespace LinkHandoff

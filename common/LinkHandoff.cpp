#include "common/LinkHandoff.h"

#include "platform/shell/InstanceLock.h"
#include "platform/win/WinUser.h"

#include <QByteArray>

#include <cstring>
#include <unistd.h>

namespace LinkHandoff {

QString InstanceLockName()
{
    return QStringLiteral("CorvantisHaulwiseDownloadManager") + QStringLiteral("HaulwiseDownloadManager");
}

qint32 PublishedLinkBox()
{
    bool numeric = false;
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
    if (owner == win32::DWORD(::getpid()))
        return false;
    return std::strcmp(className, LinkBoxClassName) == 0;
}

bool Send(qint32 hwnd, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return win32::SendMessageA(hwnd, win32::WM_SETTEXT, 0, reinterpret_cast<win32::LPARAM>(bytes.constData())) != 0;
}

bool AskToShow(qint32 hwnd)
{
    const win32::UINT message = win32::RegisterWindowMessageA(ShowRunningCopyMessage);
    return message != 0 && win32::SendMessageA(hwnd, message, 0, 0) == 1;
}

} // namespace LinkHandoff

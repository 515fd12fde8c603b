#pragma once

// The running main program as the helper's relay sees it: a link box window,
// published as "AppTextHandle" and/or in the instance lock's file, for the
// relay tests and the start-up benchmark.

#include "common/CRegister.h"
#include "common/LinkHandoff.h"
#include "platform/shell/InstanceLock.h"
#include "platform/win/WinUser.h"

#include <QString>

#include <cstdio>
#include <memory>

namespace helpertest {

// Where the box is published: the main program does both.
enum Publish { InSettings = 1, InLock = 2, InBoth = 3 };

// Makes the link box with the given window procedure, publishes it and prints
// "READY <handle>"; the handle, not above 0 when the window could not be made
// or the lock was held elsewhere.
inline win32::HWND publishLinkBox(win32::WNDPROC proc, Publish where = InSettings)
{
    win32::WNDCLASSA cls;
    cls.lpfnWndProc = proc;
    cls.lpszClassName = LinkHandoff::LinkBoxClassName;
    win32::RegisterClassA(&cls);
    const win32::HWND box = win32::CreateWindowExA(0, LinkHandoff::LinkBoxClassName, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (box <= 0)
        return box;
    if (where & InLock) {
        // Held until the process ends, as the running copy holds it.
        static const auto lock = std::make_unique<shell::InstanceLock>(LinkHandoff::InstanceLockName());
        if (!lock->tryAcquire() || !lock->publish(QByteArray::number(box)))
            return 0;
    }
    if (where & InSettings)
        CRegister().REGSaveSetting(win32::HKEY_LOCAL_MACHINE, QStringLiteral("\\SOFTWARE\\HaulwiseDownloadManager"),
                                   QStringLiteral("AppTextHandle"), QString::number(box));
    std::printf("READY %d\n", box);
    std::fflush(stdout);
    return box;
}

} // namespace helpertest

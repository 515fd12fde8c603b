#pragma once

// The running main program as the helper's relay sees it: a link box window,
// published as "AppTextHandle", for the relay tests and the start-up benchmark.

#include "common/CRegister.h"
#include "common/LinkHandoff.h"
#include "platform/win/WinUser.h"

#include <QString>

#include <cstdio>

namespace helpertest {

// Makes the link box with the given window procedure, publishes it and prints
// "READY <handle>"; the handle, not above 0 when the window could not be made.
inline win32::HWND publishLinkBox(win32::WNDPROC proc)
{
    win32::WNDCLASSA cls;
    cls.lpfnWndProc = proc;
    cls.lpszClassName = LinkHandoff::LinkBoxClassName;
    win32::RegisterClassA(&cls);
    const win32::HWND box = win32::CreateWindowExA(0, LinkHandoff::LinkBoxClassName, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (box <= 0)
        return box;
    CRegister().REGSaveSetting(win32::HKEY_LOCAL_MACHINE, QStringLiteral("\\SOFTWARE\\HaulwiseDownloadManager"),
                               QStringLiteral("AppTextHandle"), QString::number(box));
    std::printf("READY %d\n", box);
    std::fflush(stdout);
    return box;
}

} // namespace helpertest

// The running main program as the helper's relay sees it: a link box window,
// published as "AppTextHandle", that takes each text at once. Prints
// "READY <handle>" and runs until killed.
#include "common/CRegister.h"
#include "common/LinkHandoff.h"
#include "platform/win/WinUser.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

win32::LRESULT linkBoxProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (msg == win32::WM_SETTEXT)
        return win32::TRUE;
    return win32::DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    win32::WNDCLASSA cls;
    cls.lpfnWndProc = linkBoxProc;
    cls.lpszClassName = LinkHandoff::LinkBoxClassName;
    win32::RegisterClassA(&cls);
    const win32::HWND box = win32::CreateWindowExA(0, LinkHandoff::LinkBoxClassName, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    if (box <= 0)
        return 3;
    CRegister().REGSaveSetting(win32::HKEY_LOCAL_MACHINE, QStringLiteral("\\SOFTWARE\\HaulwiseDownloadManager"),
                               QStringLiteral("AppTextHandle"), QString::number(box));
    std::printf("READY %d\n", box);
    std::fflush(stdout);
    return app.exec();
}

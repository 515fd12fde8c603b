// The running main program as the helper's relay sees it: a link box window,
// published as "AppTextHandle" and in the instance lock's file, that takes
// each text at once. Prints
// "READY <handle>" and runs until killed.
#include "platform/win/WinUser.h"
#include "tests/helper/LinkBoxPeer.h"

#include <QCoreApplication>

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
    if (helpertest::publishLinkBox(linkBoxProc, helpertest::InBoth) <= 0)
        return 3;
    return app.exec();
}

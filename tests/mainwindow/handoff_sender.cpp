// Sends a text to a window by WM_SETTEXT, as a later start of the program
// would; exit code 0 when the window took it. Used to send from another user.
#include "platform/win/WinUser.h"

#include <QByteArray>
#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const win32::HWND target = QByteArray(argv[1]).toInt();
    const win32::LRESULT answer =
        win32::SendMessageA(target, win32::WM_SETTEXT, 0, reinterpret_cast<win32::LPARAM>(argv[2]));
    return answer != 0 ? 0 : 1;
}

// Plays the running main program for the relay tests: owns a link box window,
// publishes it as "AppTextHandle" and appends every text it receives to the
// file named by its argument, one line each. Runs until killed.
#include "common/CRegister.h"
#include "common/LinkHandoff.h"
#include "platform/win/WinUser.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

QString g_log;

win32::LRESULT linkBoxProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (msg == win32::WM_SETTEXT && lParam) {
        QFile f(g_log);
        if (f.open(QIODevice::Append))
            f.write(QByteArray(reinterpret_cast<const char*>(lParam)) + '\n');
    }
    return win32::DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    g_log = QString::fromLocal8Bit(argv[1]);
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

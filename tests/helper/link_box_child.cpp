// Plays the running main program for the relay tests: owns a link box window,
// publishes it as "AppTextHandle" (LINK_BOX_PUBLISH=lock: in the instance
// lock's file instead; =both: in both, as the main program) and appends every text it receives to the
// file named by its first argument, one line each. With a second argument it
// is a slow peer: it answers each text only once that file exists, so the
// sender stays waiting meanwhile. Runs until killed.
#include "platform/win/WinUser.h"
#include "tests/helper/LinkBoxPeer.h"

#include <QCoreApplication>
#include <QFile>

#include <chrono>
#include <thread>

namespace {

QString g_log;
QString g_release;

win32::LRESULT linkBoxProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (msg == win32::WM_SETTEXT && lParam) {
        QFile f(g_log);
        if (f.open(QIODevice::Append))
            f.write(QByteArray(reinterpret_cast<const char*>(lParam)) + '\n');
        f.close();
        for (int i = 0; !g_release.isEmpty() && !QFile::exists(g_release) && i < 6000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    if (argc > 2)
        g_release = QString::fromLocal8Bit(argv[2]);
    const QByteArray where = qgetenv("LINK_BOX_PUBLISH");
    const helpertest::Publish publish = where == "lock" ? helpertest::InLock
                                        : where == "both" ? helpertest::InBoth
                                                          : helpertest::InSettings;
    if (helpertest::publishLinkBox(linkBoxProc, publish) <= 0)
        return 3;
    return app.exec();
}

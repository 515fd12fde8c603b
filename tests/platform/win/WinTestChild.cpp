// The other process of the cross-process window tests.
//   serve        one window of class "ChildBox"; prints "ready <hwnd> <pid> <TaskbarCreated number>"
//   stale-serve  the same, after leaving a dead socket under its own name first
//   serve-edit   a text box bound to a window of class "LinkBox"; prints
//                "ready <hwnd> <pid> 0", then "changed <text>" at each change
//   raw-query <socket path> <hwnd>   asks that socket about a window; prints
//                "exists <0|1>" or "no answer"
#include "platform/win/RemoteWindows.h"
#include "platform/win/WinUser.h"

#include "platform/win/WidgetWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

using namespace win32;

namespace {

int g_texts = 0;

LRESULT childProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SETTEXT: {
        QThread::msleep(30); // a busy receiver
        const char* text = reinterpret_cast<const char*>(lParam);
        ++g_texts;
        std::printf("text %s\n", text);
        std::fflush(stdout);
        DefWindowProcA(hwnd, msg, wParam, lParam);
        return 1000 + LRESULT(std::strlen(text));
    }
    case WM_USER + 1:
        return g_texts;
    case WM_USER + 3: // sends to the caller's window while the caller waits for us
        return SendMessageA(HWND(wParam), WM_SETTEXT, 0, LPARAM("from child"));
    case WM_USER + 9:
        QCoreApplication::quit();
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

void leaveDeadSocket()
{
    const QByteArray path = win::RemoteWindows::instance().socketPath(DWORD(::getpid()));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), std::size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ::unlink(path.constData());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        std::exit(3);
    ::close(fd); // the name stays, nobody listens
}

// Asks by hand, without the library's own check of who listens there, so that
// only the listener's check of its peer decides.
QByteArray rawQuery(const char* path, HWND hwnd)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return "cannot connect";
    QByteArray frame;
    const quint32 length = 1 + 4 + 4 + 8 + 8;
    const quint8 op = 1; // a question about a window
    const quint32 msg = 0;
    const quint64 wParam = 0;
    const qint64 lParam = 0;
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(&op), 1);
    frame.append(reinterpret_cast<const char*>(&hwnd), 4);
    frame.append(reinterpret_cast<const char*>(&msg), 4);
    frame.append(reinterpret_cast<const char*>(&wParam), 8);
    frame.append(reinterpret_cast<const char*>(&lParam), 8);
    // The listener may already have hung up on us.
    if (::send(fd, frame.constData(), std::size_t(frame.size()), MSG_NOSIGNAL) != frame.size())
        return "no answer";
    char reply[64];
    const ssize_t n = ::read(fd, reply, sizeof reply);
    ::close(fd);
    if (n < 9)
        return "no answer";
    return "exists " + QByteArray::number(int(reply[4]));
}

} // namespace

int serveEdit(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit box;
    QObject::connect(&box, &QLineEdit::textChanged, [](const QString& text) {
        QThread::msleep(50); // the receiver's work, before the sender may go on
        std::printf("changed %s\n", text.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    const HWND hwnd = win::BindWidget(&box, "LinkBox");
    std::printf("ready %d %d 0\n", hwnd, int(::getpid()));
    std::fflush(stdout);
    return app.exec();
}

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "serve-edit")
        return serveEdit(argc, argv);
    QCoreApplication app(argc, argv);
    if (mode == "raw-query" && argc == 4) {
        std::printf("%s\n", rawQuery(argv[2], HWND(std::atoi(argv[3]))).constData());
        return 0;
    }
    if (mode != "serve" && mode != "stale-serve")
        return 2;
    if (mode == "stale-serve")
        leaveDeadSocket();
    WNDCLASSA cls;
    cls.lpfnWndProc = childProc;
    cls.lpszClassName = "ChildBox";
    RegisterClassA(&cls);
    const HWND hwnd = CreateWindowExA(0, "ChildBox", "child", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    std::printf("ready %d %d %u\n", hwnd, int(::getpid()), RegisterWindowMessageA("TaskbarCreated"));
    std::fflush(stdout);
    return app.exec();
}

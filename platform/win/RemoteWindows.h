#pragma once

#include "platform/win/WinUser.h"
#include "platform/win/WindowTable.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

class QObject;
struct sockaddr_un;

// Inside the window layer: windows of other processes of the user.
//
// Each process that has windows listens on "<pid>.sock" in the windows folder
// of the runtime folder. A thread of its own answers questions about its
// windows (is it a window, its class, its process and thread) at once, even
// while the user-interface thread is busy; messages are queued for the
// user-interface thread, which runs them through the window's procedure chain
// and answers when done. Every connection's peer must be the same user
// (SO_PEERCRED), on both ends. A socket path too long for a socket address is
// reached through an open handle on its folder (/proc/self/fd/<n>/<name>), so
// a deep runtime folder still works, this process's own or another session's.
//
// The object and the handle space live as long as the process (code run while
// the process ends may still ask them); the listener is shut down once, at
// exit, before the handle blocks are given back.
namespace win {

class RemoteWindows
{
public:
    enum class Op : quint8 { Query = 1, Send = 2, Post = 3 };

    struct Request
    {
        Op op = Op::Query;
        win32::HWND hwnd = 0;
        win32::UINT msg = 0;
        win32::WPARAM wParam = 0;
        win32::LPARAM lParam = 0;
        QByteArray text; // WM_SETTEXT's text
    };

    struct Reply
    {
        bool exists = false;
        win32::LRESULT result = 0;
        win32::DWORD processId = 0;
        win32::DWORD threadId = 0;
        QByteArray text; // class name (Query) or WM_GETTEXT's text
    };

    static RemoteWindows& instance();

    // Starts listening (once; later calls answer the first result). False when
    // no private runtime folder can be had: windows then stay in this process.
    bool start();
    // "<runtime folder>/windows", fixed at the first call; empty when unavailable.
    QString folder();
    QByteArray socketPath(win32::DWORD processId);
    // Someone listens on the process's socket.
    bool listening(win32::DWORD processId);

    bool query(win32::HWND hwnd, Reply* reply);
    win32::LRESULT send(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam);
    bool post(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam);

    // One exchange with the socket at path, in any runtime folder. With a
    // processId, the peer must be that process. While waiting on the
    // user-interface thread it runs messages sent to this process. timeoutMs
    // bounds it all, the connect included; a termination request
    // (shell::terminationPending) ends it at once, as NoAnswer.
    PeerAnswer askAt(const QByteArray& path, win32::DWORD processId, const Request& request, Reply* reply,
                     int timeoutMs);
    // The same with any peer of the user; false unless it answered.
    bool ask(const QByteArray& path, const Request& request, Reply* reply, int timeoutMs);

    // Runs the messages other processes queued for this one (user-interface thread).
    void drain();

    // Stops listening, removes the socket and gives this process's handle
    // blocks back, in that order (run at exit). Windows made later are known
    // to this process only.
    void shutdown();

private:
    struct Task
    {
        int fd = -1; // where the answer goes; -1 for a posted message
        Request request;
    };

    RemoteWindows() = default;
    ~RemoteWindows() = delete;
    // The socket address of path, in its short form when the path is too long.
    bool address(const QByteArray& path, sockaddr_un* addr);
    // A socket connected to path, not blocking; -1 with errno set when that
    // fails (ETIMEDOUT: the listener's queue stayed full until the deadline).
    int connectTo(const QByteArray& path, std::chrono::steady_clock::time_point deadline);
    void serve();
    void answer(int fd, const Reply& reply);
    Reply run(const Request& request);
    bool onUiThread() const;

    std::mutex m_mutex;
    bool m_started = false;
    bool m_ok = false;
    QString m_folder;
    bool m_folderKnown = false;
    int m_folderFd = -1; // O_PATH handle on m_folder, for the short socket addresses
    QByteArray m_socketPath;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    int m_incomingFd = -1; // eventfd: messages are waiting
    std::thread m_thread;
    std::thread::id m_uiThread;
    QObject* m_uiObject = nullptr;
    std::deque<Task> m_tasks;
};

} // namespace win

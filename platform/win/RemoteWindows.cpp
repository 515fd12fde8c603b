#include "platform/win/RemoteWindows.h"

#include "platform/shell/TerminationRequest.h"
#include "platform/win/HandleSpace.h"
#include "platform/win/RuntimeFolder.h"
#include "platform/win/WindowTable.h"
#include "platform/win/WindowStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace win {

using namespace win32;

namespace {

constexpr quint32 MaxFrame = 4u << 20; // texts of a few MB at most
constexpr int QueryTimeoutMs = 10000;
// A sent message is answered once the window has handled it: a link box
// answers as soon as the links are in its list.
constexpr int SendTimeoutMs = 30000;
// Whether a process still listens, asked while its handle block is looked at.
constexpr int ListeningTimeoutMs = 2000;
// A socket whose queue is full refuses a connect that may not block: tried
// again this often until the exchange's deadline.
constexpr int ConnectRetryMs = 20;

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineIn(int timeoutMs)
{
    return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

// Real milliseconds left until the deadline, never below 0.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

// Waits for events on fd until the deadline: > 0 with revents set, 0 on
// time-out, < 0 on failure. An asker's wait also ends at once at a
// termination request; a receiver's answer does not.
int pollUntil(int fd, short events, Clock::time_point deadline, short* revents, bool asking = true)
{
    for (;;) {
        if (asking && shell::terminationPending())
            return -1;
        pollfd fds[2] = {{fd, events, 0}, {asking ? shell::terminationWakeFd() : -1, POLLIN, 0}};
        const int r = ::poll(fds, 2, msLeft(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || fds[1].revents)
            return -1;
        if (fds[0].revents) {
            *revents = fds[0].revents;
            return 1;
        }
        if (msLeft(deadline) == 0)
            return 0;
    }
}

template <class T>
void put(QByteArray& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

template <class T>
bool take(const QByteArray& in, qsizetype* pos, T* value)
{
    if (*pos + qsizetype(sizeof(T)) > in.size())
        return false;
    std::memcpy(value, in.constData() + *pos, sizeof(T));
    *pos += sizeof(T);
    return true;
}

QByteArray frame(const QByteArray& payload)
{
    QByteArray out;
    put(out, quint32(payload.size()));
    out.append(payload);
    return out;
}

QByteArray encode(const RemoteWindows::Request& r)
{
    QByteArray p;
    put(p, quint8(r.op));
    put(p, qint32(r.hwnd));
    put(p, quint32(r.msg));
    put(p, quint64(r.wParam));
    put(p, qint64(r.lParam));
    p.append(r.text);
    return frame(p);
}

bool decode(const QByteArray& p, RemoteWindows::Request* r)
{
    qsizetype pos = 0;
    quint8 op = 0;
    qint32 hwnd = 0;
    quint32 msg = 0;
    quint64 wParam = 0;
    qint64 lParam = 0;
    if (!take(p, &pos, &op) || !take(p, &pos, &hwnd) || !take(p, &pos, &msg) || !take(p, &pos, &wParam)
        || !take(p, &pos, &lParam) || op < 1 || op > 3)
        return false;
    r->op = RemoteWindows::Op(op);
    r->hwnd = hwnd;
    r->msg = msg;
    r->wParam = WPARAM(wParam);
    r->lParam = LPARAM(lParam);
    r->text = p.mid(pos);
    return true;
}

QByteArray encode(const RemoteWindows::Reply& r)
{
    QByteArray p;
    put(p, quint8(r.exists));
    put(p, qint64(r.result));
    put(p, quint32(r.processId));
    put(p, quint32(r.threadId));
    p.append(r.text);
    return frame(p);
}

bool decode(const QByteArray& p, RemoteWindows::Reply* r)
{
    qsizetype pos = 0;
    quint8 exists = 0;
    qint64 result = 0;
    quint32 pid = 0, tid = 0;
    if (!take(p, &pos, &exists) || !take(p, &pos, &result) || !take(p, &pos, &pid) || !take(p, &pos, &tid))
        return false;
    r->exists = exists != 0;
    r->result = LRESULT(result);
    r->processId = pid;
    r->threadId = tid;
    r->text = p.mid(pos);
    return true;
}

// Writes all of data to a socket without blocking past the deadline.
bool writeAll(int fd, const QByteArray& data, Clock::time_point deadline, bool asking = true)
{
    const char* p = data.constData();
    std::size_t left = std::size_t(data.size());
    while (left > 0) {
        const ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            short revents = 0;
            if (errno == EAGAIN && pollUntil(fd, POLLOUT, deadline, &revents, asking) > 0)
                continue;
            return false;
        }
        p += n;
        left -= std::size_t(n);
    }
    return true;
}

// The peer is a process of this user (and the process asked for, when one is).
bool peerIsUs(int fd, DWORD processId = 0)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid()
        && (processId == 0 || DWORD(cred.pid) == processId);
}

bool fillAddress(const QByteArray& path, sockaddr_un* addr)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.isEmpty() || std::size_t(path.size()) >= sizeof addr->sun_path)
        return false;
    std::memcpy(addr->sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

void shutdownAtExit()
{
    RemoteWindows::instance().shutdown();
}

// A complete frame's payload from buffer, removed from it; false while incomplete.
bool takeFrame(QByteArray* buffer, QByteArray* payload, bool* tooLarge)
{
    *tooLarge = false;
    if (buffer->size() < 4)
        return false;
    quint32 len = 0;
    std::memcpy(&len, buffer->constData(), 4);
    if (len > MaxFrame) {
        *tooLarge = true;
        return false;
    }
    if (quint32(buffer->size() - 4) < len)
        return false;
    *payload = buffer->mid(4, qsizetype(len));
    buffer->remove(0, 4 + qsizetype(len));
    return true;
}

// Messages that may cross to another process: those without pointers, and
// the text messages whose text is copied across.
bool crosses(UINT msg, bool post)
{
    if (msg == WM_SETTEXT || msg == WM_GETTEXT)
        return !post;
    return msg == WM_NULL || msg == WM_CLOSE || msg == WM_GETTEXTLENGTH || msg >= WM_USER;
}

// A sent message as it crosses: the text of WM_SETTEXT goes along, no
// pointer of this process does.
RemoteWindows::Request sendRequest(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    RemoteWindows::Request request;
    request.op = RemoteWindows::Op::Send;
    request.hwnd = hwnd;
    request.msg = msg;
    request.wParam = wParam;
    request.lParam = msg == WM_SETTEXT || msg == WM_GETTEXT ? 0 : lParam;
    if (msg == WM_SETTEXT && lParam)
        request.text = QByteArray(reinterpret_cast<const char*>(lParam));
    return request;
}

} // namespace

RemoteWindows& RemoteWindows::instance()
{
    // Never destroyed: static objects of any library may still reach the window
    // layer while the process ends. shutdown() does the end's work instead.
    static RemoteWindows* remote = new RemoteWindows;
    return *remote;
}

void RemoteWindows::shutdown()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_ok)
            return;
        m_ok = false; // from here on, nothing is served and no block is claimed
    }
    const char stop = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &stop, 1);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_listenFd);
    m_listenFd = -1;
    ::unlink(m_socketPath.constData());
    // Only once nobody can find us listening do our blocks go back.
    HandleSpace::instance().releaseBlocks();
}

QString RemoteWindows::folder()
{
    std::lock_guard lock(m_mutex);
    if (!m_folderKnown) {
        m_folderKnown = true;
        const QString runtime = runtimeFolder();
        if (!runtime.isEmpty()) {
            const QByteArray path = (runtime + QStringLiteral("/windows")).toLocal8Bit();
            const QByteArray blocks = path + "/blocks";
            ::mkdir(path.constData(), 0700);
            ::mkdir(blocks.constData(), 0700);
            const int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat st{};
            if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
                && ::lstat(blocks.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                m_folder = QString::fromLocal8Bit(path);
                m_folderFd = fd; // kept for the life of the process
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    return m_folder;
}

bool RemoteWindows::address(const QByteArray& path, sockaddr_un* addr)
{
    if (fillAddress(path, addr))
        return true;
    // Too long for sun_path: the same file through our handle on its folder.
    // (Paths come from socketPath, so the folder is known and fixed by now.)
    const QByteArray prefix = m_folder.toLocal8Bit() + '/';
    if (m_folderFd < 0 || !path.startsWith(prefix) || path.size() == prefix.size())
        return false;
    const QByteArray name = path.mid(prefix.size());
    if (name.contains('/'))
        return false;
    return fillAddress("/proc/self/fd/" + QByteArray::number(m_folderFd) + '/' + name, addr);
}

QByteArray RemoteWindows::socketPath(DWORD processId)
{
    const QString f = folder();
    return f.isEmpty() ? QByteArray() : (f + QLatin1Char('/') + QString::number(processId) + QStringLiteral(".sock")).toLocal8Bit();
}

int RemoteWindows::connectTo(const QByteArray& path, Clock::time_point deadline)
{
    sockaddr_un addr;
    int folderFd = -1;
    if (!address(path, &addr)) {
        // Too long, and in another session's folder: the same file through a
        // handle on that folder, held until the connection is made.
        const qsizetype slash = path.lastIndexOf('/');
        if (slash <= 0 || slash == path.size() - 1) {
            errno = ENAMETOOLONG;
            return -1;
        }
        folderFd = ::open(path.left(slash).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folderFd < 0)
            return -1;
        if (!fillAddress("/proc/self/fd/" + QByteArray::number(folderFd) + path.mid(slash), &addr)) {
            ::close(folderFd);
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    // Never a connect that blocks: one to a listener whose queue stays full
    // would wait as long as that listener lives.
    int fd = -1;
    int error = 0;
    for (;;) {
        fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            error = errno;
            break;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            break;
        error = errno;
        if (error == EINPROGRESS) {
            short revents = 0;
            socklen_t len = sizeof error;
            if (pollUntil(fd, POLLOUT, deadline, &revents) > 0
                && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0)
                break;
            if (error == EINPROGRESS)
                error = ETIMEDOUT;
        }
        ::close(fd);
        fd = -1;
        if (error != EAGAIN && error != EINTR)
            break;
        // The queue is full: tried again until the deadline, or a termination request.
        if (msLeft(deadline) == 0 || !shell::sleepUnlessTerminated(std::min(ConnectRetryMs, msLeft(deadline)))) {
            error = ETIMEDOUT;
            break;
        }
    }
    if (folderFd >= 0)
        ::close(folderFd);
    if (fd < 0)
        errno = error;
    return fd;
}

bool RemoteWindows::listening(DWORD processId)
{
    const int fd = connectTo(socketPath(processId), deadlineIn(ListeningTimeoutMs));
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // A listener too busy to take one more connection is there all the same.
    return errno == ETIMEDOUT;
}

bool RemoteWindows::onUiThread() const { return m_ok && std::this_thread::get_id() == m_uiThread; }

bool RemoteWindows::start()
{
    if (folder().isEmpty())
        return false;
    std::lock_guard lock(m_mutex);
    if (m_started)
        return m_ok;
    m_started = true;

    const DWORD pid = DWORD(::getpid());
    const QByteArray path = (m_folder + QLatin1Char('/') + QString::number(pid) + QStringLiteral(".sock")).toLocal8Bit();
    const QByteArray temp = path + ".new";
    sockaddr_un addr;
    if (!address(temp, &addr))
        return false;
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0)
        return false;
    ::unlink(temp.constData());
    // Listen under a temporary name, then take the real one in one step: a socket
    // left there by a killed process of the same number is replaced, and nobody
    // ever finds the name without a listener behind it.
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listenFd, SOMAXCONN) != 0 || ::rename(temp.constData(), path.constData()) != 0) {
        ::close(m_listenFd);
        ::unlink(temp.constData());
        m_listenFd = -1;
        return false;
    }
    m_socketPath = path;
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        return false;
    m_incomingFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_uiThread = std::this_thread::get_id();
    m_uiObject = new QObject; // lives on this thread; queued calls to it run here
    m_thread = std::thread([this] { serve(); });
    m_ok = true;
    static const bool registered = std::atexit(shutdownAtExit) == 0;
    (void)registered;
    return true;
}

void RemoteWindows::serve()
{
    struct Conn
    {
        int fd;
        QByteArray buffer;
    };
    std::vector<Conn> conns;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({m_stopPipe[0], POLLIN, 0});
        fds.push_back({m_listenFd, POLLIN, 0});
        for (const Conn& c : conns)
            fds.push_back({c.fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            for (;;) {
                const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (fd < 0)
                    break;
                if (!peerIsUs(fd)) {
                    ::close(fd); // another user's process gets no answer at all
                    continue;
                }
                conns.push_back({fd, {}});
            }
        }
        std::vector<int> done;
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            Conn& c = conns[i - 2];
            char chunk[65536];
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                done.push_back(c.fd);
                ::close(c.fd);
                continue;
            }
            if (n > 0)
                c.buffer.append(chunk, n);
            QByteArray payload;
            bool tooLarge = false;
            Request request;
            if (!takeFrame(&c.buffer, &payload, &tooLarge)) {
                if (tooLarge) {
                    done.push_back(c.fd);
                    ::close(c.fd);
                }
                continue;
            }
            done.push_back(c.fd); // one request per connection
            if (!decode(payload, &request)) {
                ::close(c.fd);
                continue;
            }
            if (request.op == Op::Query) {
                Reply reply;
                {
                    std::lock_guard lock(WindowStore::instance().mutex());
                    if (WindowRecord* w = WindowStore::instance().find(request.hwnd); w && !w->destroying) {
                        reply.exists = true;
                        reply.processId = w->processId;
                        reply.threadId = w->threadId;
                        reply.text = QByteArray::fromStdString(w->className);
                    }
                }
                answer(c.fd, reply);
                continue;
            }
            Task task;
            task.request = request;
            if (request.op == Op::Post) {
                Reply reply;
                reply.exists = WindowStore::instance().find(request.hwnd) != nullptr;
                answer(c.fd, reply);
                if (!reply.exists)
                    continue;
            } else {
                task.fd = c.fd;
            }
            {
                std::lock_guard lock(m_mutex);
                m_tasks.push_back(std::move(task));
            }
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t w = ::write(m_incomingFd, &one, sizeof one);
            QMetaObject::invokeMethod(m_uiObject, [this] { drain(); }, Qt::QueuedConnection);
        }
        conns.erase(std::remove_if(conns.begin(), conns.end(),
                                   [&](const Conn& c) {
                                       return std::find(done.begin(), done.end(), c.fd) != done.end();
                                   }),
                    conns.end());
    }
    for (Conn& c : conns)
        ::close(c.fd);
}

void RemoteWindows::answer(int fd, const Reply& reply)
{
    // An asker that reads nothing keeps no thread of ours waiting.
    writeAll(fd, encode(reply), deadlineIn(QueryTimeoutMs), false);
    ::close(fd);
}

void RemoteWindows::drain()
{
    quint64 count = 0;
    [[maybe_unused]] const ssize_t n = ::read(m_incomingFd, &count, sizeof count);
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // An asker that gave up waiting was told the message was not taken:
        // it is not run behind its back.
        pollfd asker{task.fd, POLLRDHUP, 0};
        if (task.fd >= 0 && ::poll(&asker, 1, 0) > 0 && (asker.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
            ::close(task.fd);
            continue;
        }
        const Reply reply = run(task.request);
        if (task.fd >= 0)
            answer(task.fd, reply);
    }
}

RemoteWindows::Reply RemoteWindows::run(const Request& request)
{
    Reply reply;
    if (!WindowStore::instance().find(request.hwnd))
        return reply;
    reply.exists = true;
    if (!crosses(request.msg, request.op == Op::Post))
        return reply;
    if (request.msg == WM_SETTEXT) {
        QByteArray text = request.text;
        reply.result = SendMessageA(request.hwnd, WM_SETTEXT, request.wParam, LPARAM(text.constData()));
    } else if (request.msg == WM_GETTEXT) {
        const std::size_t size = std::min<std::size_t>(request.wParam, MaxFrame / 2);
        QByteArray buffer(qsizetype(size) + 1, '\0');
        reply.result = SendMessageA(request.hwnd, WM_GETTEXT, WPARAM(size), LPARAM(buffer.data()));
        reply.text = QByteArray(buffer.constData(), qsizetype(std::clamp<LRESULT>(reply.result, 0, LRESULT(size))));
    } else {
        reply.result = SendMessageA(request.hwnd, request.msg, request.wParam, request.lParam);
    }
    return reply;
}

bool RemoteWindows::ask(const QByteArray& path, const Request& request, Reply* reply, int timeoutMs)
{
    return askAt(path, 0, request, reply, timeoutMs) == PeerAnswer::Answered;
}

PeerAnswer RemoteWindows::askAt(const QByteArray& path, DWORD processId, const Request& request,
                                           Reply* reply, int timeoutMs)
{
    const Clock::time_point deadline = deadlineIn(timeoutMs);
    const int fd = connectTo(path, deadline);
    if (fd < 0)
        return errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR ? PeerAnswer::Gone : PeerAnswer::NoAnswer;
    if (!peerIsUs(fd, processId)) {
        ::close(fd);
        return PeerAnswer::Gone; // whoever listens there is not who was asked for
    }
    if (!writeAll(fd, encode(request), deadline)) {
        ::close(fd);
        return PeerAnswer::NoAnswer;
    }
    const bool serveMeanwhile = onUiThread();
    QByteArray buffer, payload;
    bool ok = false;
    for (;;) {
        if (shell::terminationPending())
            break;
        pollfd fds[3] = {{fd, POLLIN, 0}, {shell::terminationWakeFd(), POLLIN, 0}, {m_incomingFd, POLLIN, 0}};
        const int r = ::poll(fds, serveMeanwhile ? 3 : 2, msLeft(deadline));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || fds[1].revents)
            break; // time-out, failure or a termination request
        if (serveMeanwhile && (fds[2].revents & POLLIN))
            drain(); // the receiver may be sending to us while we wait for it
        if (fds[0].revents) {
            char chunk[65536];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                break;
            buffer.append(chunk, n);
            bool tooLarge = false;
            if (takeFrame(&buffer, &payload, &tooLarge)) {
                ok = decode(payload, reply);
                break;
            }
            if (tooLarge)
                break;
        }
    }
    ::close(fd);
    return ok ? PeerAnswer::Answered : PeerAnswer::NoAnswer;
}

bool RemoteWindows::query(HWND hwnd, Reply* reply)
{
    const DWORD owner = HandleSpace::instance().ownerOf(hwnd);
    if (owner == 0 || owner == DWORD(::getpid()))
        return false;
    Request request;
    request.op = Op::Query;
    request.hwnd = hwnd;
    return ask(socketPath(owner), request, reply, QueryTimeoutMs) && reply->exists;
}

LRESULT RemoteWindows::send(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const DWORD owner = HandleSpace::instance().ownerOf(hwnd);
    if (owner == 0 || owner == DWORD(::getpid())) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!crosses(msg, false)) {
        SetLastError(ERROR_MESSAGE_NOT_CROSSING);
        return 0;
    }
    const Request request = sendRequest(hwnd, msg, wParam, lParam);
    Reply reply;
    if (!ask(socketPath(owner), request, &reply, SendTimeoutMs) || !reply.exists) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (msg == WM_GETTEXT && lParam && wParam > 0) {
        const qsizetype n = std::min<qsizetype>(reply.text.size(), qsizetype(wParam) - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), reply.text.constData(), std::size_t(n));
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return n;
    }
    return reply.result;
}

bool RemoteWindows::post(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const DWORD owner = HandleSpace::instance().ownerOf(hwnd);
    if (owner == 0 || owner == DWORD(::getpid()) || !crosses(msg, true))
        return false;
    Request request;
    request.op = Op::Post;
    request.hwnd = hwnd;
    request.msg = msg;
    request.wParam = wParam;
    request.lParam = lParam;
    Reply reply;
    return ask(socketPath(owner), request, &reply, QueryTimeoutMs) && reply.exists;
}

bool reachableFromOtherProcesses(HWND hwnd, QString* folder)
{
    RemoteWindows& remote = RemoteWindows::instance();
    if (folder) {
        *folder = remote.folder();
        if (folder->isEmpty())
            *folder = checkRuntimeFolder().path + QStringLiteral("/windows");
    }
    return hwnd > 0 && remote.start() && HandleSpace::instance().ownerOf(hwnd) == DWORD(::getpid());
}

QByteArray ownWindowSocket()
{
    RemoteWindows& remote = RemoteWindows::instance();
    return remote.start() ? remote.socketPath(DWORD(::getpid())) : QByteArray();
}

PeerAnswer WindowOwnerAndClassAt(const QByteArray& socket, DWORD processId, HWND hwnd, DWORD* owner,
                                 QByteArray* className, int timeoutMs)
{
    RemoteWindows::Request request;
    request.op = RemoteWindows::Op::Query;
    request.hwnd = hwnd;
    RemoteWindows::Reply reply;
    const PeerAnswer answer = RemoteWindows::instance().askAt(socket, processId, request, &reply, timeoutMs);
    *owner = reply.exists ? reply.processId : 0;
    *className = reply.exists ? reply.text : QByteArray();
    return answer;
}

PeerAnswer SendMessageAt(const QByteArray& socket, DWORD processId, HWND hwnd, UINT msg, WPARAM wParam,
                         LPARAM lParam, LRESULT* result)
{
    *result = 0;
    if (!crosses(msg, false) || msg == WM_GETTEXT)
        return PeerAnswer::NoAnswer;
    const RemoteWindows::Request request = sendRequest(hwnd, msg, wParam, lParam);
    RemoteWindows::Reply reply;
    const PeerAnswer answer = RemoteWindows::instance().askAt(socket, processId, request, &reply, SendTimeoutMs);
    if (answer == PeerAnswer::Answered && reply.exists)
        *result = reply.result;
    return answer;
}

} // namespace win

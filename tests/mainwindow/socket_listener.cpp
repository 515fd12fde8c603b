// A listener at a socket path, for the hand-over tests: a copy's window socket
// as someone else could have put it where a publication points.
//
//   socket_listener full <path>
//       listens with a queue of none, fills it and never accepts: a connect
//       there blocks, or fails at once with EAGAIN when it may not block.
//   socket_listener record <path> <log> [uid]
//       listens (as that user, when a uid is given) and appends every byte it
//       receives to <log>.
//
// Prints "READY <pid>" once listening, then runs until killed.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace {

bool fill(sockaddr_un* addr, const char* path)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr->sun_path)
        return false;
    std::strcpy(addr->sun_path, path);
    return true;
}

int connectNonBlocking(const sockaddr_un& addr)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

void ready()
{
    std::printf("READY %d\n", int(::getpid()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    const bool full = std::strcmp(argv[1], "full") == 0;
    if (!full && (std::strcmp(argv[1], "record") != 0 || argc < 4))
        return 2;
    sockaddr_un addr;
    if (!fill(&addr, argv[2]))
        return 3;
    ::unlink(argv[2]);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return 4;

    if (full) {
        if (::listen(listener, 0) != 0)
            return 5;
        // One waiting connection fills a queue of none; the next may not join it.
        const int waiting = connectNonBlocking(addr);
        if (waiting < 0)
            return 6;
        if (connectNonBlocking(addr) >= 0 || errno != EAGAIN)
            return 7;
        ready();
        for (;;)
            ::pause();
    }

    const int log = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        return 8;
    if (argc > 4) {
        // The peer credentials of a socket are taken when it listens.
        const uid_t uid = uid_t(std::strtoul(argv[4], nullptr, 10));
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            return 97;
    }
    if (::listen(listener, SOMAXCONN) != 0)
        return 5;
    ready();
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (;;) {
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return 9;
        for (std::size_t i = fds.size(); i-- > 1;) {
            if (!fds[i].revents)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n > 0) {
                [[maybe_unused]] const ssize_t w = ::write(log, chunk, std::size_t(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + std::ptrdiff_t(i));
            }
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
        }
    }
}

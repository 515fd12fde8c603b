#include "platform/shell/StartReport.h"

#include "platform/forms/TimeSource.h"
#include "platform/shell/ShellExecute.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell::StartReport {
namespace {

int g_fd = -1;

// The clock is looked at again at least this often (real milliseconds), so a
// wait follows a clock that is sped up meanwhile.
constexpr int kLookAgainMs = 1000;

int realWait(qint64 deadline)
{
    return std::min(forms::TimeSource::toRealMs(deadline - forms::TimeSource::nowMs()), kLookAgainMs);
}

} // namespace

void adopt()
{
    const QByteArray value = qgetenv(Variable);
    if (value.isNull())
        return;
    ::unsetenv(Variable);
    bool numeric = false;
    const int fd = value.toInt(&numeric);
    struct stat st{};
    if (!numeric || fd <= STDERR_FILENO || ::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    g_fd = fd;
}

void taken()
{
    if (g_fd < 0)
        return;
    const char byte = 1;
    // A starter that gave up has closed its end: no SIGPIPE for that.
    while (::send(g_fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
    ::close(g_fd);
    g_fd = -1;
}

Result startAndWait(const QString& file, const QString& parameters, const QString& directory, qint64 timeoutMs)
{
    Result result;
    const qint64 deadline = forms::TimeSource::nowMs() + timeoutMs;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return result;
    ProcessStartRequest request;
    request.file = file;
    request.parameters = parameters;
    request.directory = directory;
    request.reportFd = pair[1];
    const win32::HANDLE process = StartProcess(request);
    // Only the started program holds its end now: its end of file is the program's.
    ::close(pair[1]);
    if (!process) {
        ::close(pair[0]);
        return result;
    }

    result.outcome = Result::Outcome::TimedOut;
    bool ended = false;
    while (!ended && forms::TimeSource::nowMs() < deadline) {
        pollfd pfd{pair[0], POLLIN, 0};
        const int r = ::poll(&pfd, 1, realWait(deadline));
        if (r < 0 && errno != EINTR)
            break;
        if (r <= 0)
            continue;
        char byte = 0;
        const ssize_t n = ::recv(pair[0], &byte, 1, 0);
        if (n == 1) {
            result.outcome = Result::Outcome::Taken;
            break;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            ended = true;
    }
    ::close(pair[0]);
    // Its end of the pair closes as it ends: what is left is its exit code.
    while (ended && forms::TimeSource::nowMs() < deadline) {
        if (win32::WaitForSingleObject(process, std::uint32_t(std::max(realWait(deadline), 0))) == win32::WAIT_TIMEOUT)
            continue;
        std::uint32_t code = 0;
        if (win32::GetExitCodeProcess(process, &code) && code != win32::STILL_ACTIVE) {
            result.outcome = Result::Outcome::Ended;
            result.exitCode = code;
        }
        break;
    }
    win32::CloseHandle(process);
    return result;
}

} // namespace shell::StartReport

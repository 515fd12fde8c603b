/*
 * Routes termination signals through a pipe the process writes to itself. The signal handler sets
 * an atomic flag and writes one byte to the non-blocking pipe. A QSocketNotifier on the read end
 * drains the pipe on the event loop, clears the flag and calls the stored handler. The pipe and
 * notifier are made only once, and later calls just replace the handler. Waits that run no event
 * loop poll the same read end.
 */
#include "platform/shell/TerminationRequest.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace shell {
namespace {

int g_pipe[2] = {-1, -1};
std::function<void()> g_handler;
std::atomic<bool> g_pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void signalHandler(int)
{
    // Only async-signal-safe work here: note it and wake whoever waits.
    const int saved = errno;
    g_pending.store(true);
    const char byte = 1;
    // The pipe is non-blocking, so a full pipe drops the byte instead of blocking inside the
    // handler; any byte already waiting still wakes the reader.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void onTerminationRequest(std::function<void()> handler)
{
    g_handler = std::move(handler);
    // The pipe, notifier and signal actions already exist, so only the handler is replaced.
    if (g_pipe[0] >= 0)
        return;
    // If the pipe cannot be made, no signal is caught and the descriptors stay -1.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        // Drains every byte, so several signals before the loop runs lead to one handler call.
        while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
        }
        g_pending.store(false);
        if (g_handler)
            g_handler();
    });
    struct sigaction action {};
    action.sa_handler = signalHandler;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}

bool terminationPending()
{
    return g_pending.load();
}

int terminationWakeFd()
{
    return g_pipe[0];
}

bool sleepUnlessTerminated(int ms)
{
    if (terminationPending())
        return false;
    pollfd pfd{g_pipe[0], POLLIN, 0};
    // A negative descriptor is passed over: a plain sleep.
    const int r = ::poll(&pfd, 1, ms < 0 ? 0 : ms);
    // False when the pipe became readable or a signal is pending; poll skips a -1 descriptor.
    return !(r > 0 && pfd.revents) && !terminationPending();
}

} // namespace shell

#include "platform/shell/ShellExecute.h"
#include "platform/shell/ShellProcess.h"
#include "platform/shell/StartReport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace shell {
namespace {

ProcessStartBackend* g_backend = nullptr;

// A name without "/" is found as the shell would: the current folder first,
// then PATH. The result is absolute, because the child changes folder before exec.
QString resolveProgram(const QString& file)
{
    if (file.isEmpty())
        return {};
    if (file.contains(QLatin1Char('/')))
        return QFileInfo(file).absoluteFilePath();
    const QFileInfo here(QDir::current(), file);
    if (here.exists())
        return here.absoluteFilePath();
    return QStandardPaths::findExecutable(file);
}

class SpawnSetup
{
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

} // namespace

ProcessStartBackend* setProcessStartBackend(ProcessStartBackend* backend)
{
    ProcessStartBackend* old = g_backend;
    g_backend = backend;
    return old;
}

pid_t SpawnProcess(const ProcessStartRequest& request)
{
    const QString program = resolveProgram(request.file);
    if (program.isEmpty() || !QFileInfo(program).isFile())
        return -1;

    const QByteArray path = QFile::encodeName(program);
    const QByteArray parameter = request.parameters.toLocal8Bit();
    const QByteArray directory = QFile::encodeName(request.directory);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.constData()));
    if (!parameter.isEmpty())
        argv.push_back(const_cast<char*>(parameter.constData()));
    argv.push_back(nullptr);

    SpawnSetup setup;
    // Our own descriptors (sockets, lock files, the database) stay ours; a
    // report descriptor is passed on under its fixed number, and named.
    constexpr int kReported = StartReport::InheritedFd;
    int reportFd = request.reportFd;
    int moved = -1; // dup2 onto itself would leave its close-on-exec flag
    if (reportFd == kReported) {
        moved = reportFd = ::fcntl(reportFd, F_DUPFD_CLOEXEC, kReported + 1);
        if (moved < 0)
            return -1;
    }
    const auto closeMoved = [&moved] {
        if (moved >= 0)
            ::close(moved);
    };
    if ((reportFd >= 0
         && (posix_spawn_file_actions_adddup2(&setup.actions, reportFd, kReported) != 0
             || posix_spawn_file_actions_addclosefrom_np(&setup.actions, kReported + 1) != 0))
        || (reportFd < 0 && posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3) != 0)) {
        closeMoved();
        return -1;
    }
    // The variable names only a descriptor this start passes on.
    const QByteArray variable = QByteArray(StartReport::Variable) + '=';
    const QByteArray reportEntry = variable + QByteArray::number(kReported);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        if (!QByteArray::fromRawData(*entry, qsizetype(std::strlen(*entry))).startsWith(variable))
            envp.push_back(*entry);
    }
    if (reportFd >= 0)
        envp.push_back(const_cast<char*>(reportEntry.constData()));
    envp.push_back(nullptr);
    if (!request.directory.isEmpty() && QFileInfo(request.directory).isDir()
        && posix_spawn_file_actions_addchdir_np(&setup.actions, directory.constData()) != 0) {
        closeMoved();
        return -1;
    }

    // The child starts with no blocked and no ignored signals, whatever ours are.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attr, &none);
    posix_spawnattr_setsigdefault(&setup.attr, &all);
    posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // posix_spawn reports a failed exec (missing, not executable, no valid
    // format) as its result; it never falls back to a shell.
    const int failed = posix_spawn(&pid, path.constData(), &setup.actions, &setup.attr, argv.data(), envp.data());
    closeMoved();
    return failed != 0 ? -1 : pid;
}

} // namespace shell

namespace win32 {
namespace {

std::uint32_t exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 0;
}

// A child that outlives its handle is reaped by a thread of its own, so it
// never stays behind as a zombie.
void reapLater(pid_t pid)
{
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: the child is reaped by init once we end.
    }
}

struct Process
{
    explicit Process(pid_t childPid) : pid(childPid) {}
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    ~Process()
    {
        if (pidfd >= 0)
            ::close(pidfd);
        if (!ended && pid > 0 && !reapNow())
            reapLater(pid);
    }

    // Reaps the child if it has ended; the caller holds the lock.
    bool reapNow()
    {
        if (ended)
            return true;
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            ended = true;
            exitCode = exitCodeOf(status);
        } else if (r < 0 && errno == ECHILD) {
            ended = true; // reaped elsewhere; its status is gone
            exitCode = 0;
        }
        return ended;
    }

    const pid_t pid;
    int pidfd = -1;
    std::mutex lock;
    bool ended = false;
    std::uint32_t exitCode = STILL_ACTIVE;
};

std::mutex g_tableLock;
std::unordered_map<quintptr, std::shared_ptr<Process>> g_table;
quintptr g_nextHandle = 0x100;

std::shared_ptr<Process> lookup(HANDLE handle)
{
    std::lock_guard guard(g_tableLock);
    const auto it = g_table.find(reinterpret_cast<quintptr>(handle));
    return it == g_table.end() ? nullptr : it->second;
}

} // namespace

bool ShellExecuteExA(SHELLEXECUTEINFOA* info)
{
    if (!info)
        return false;
    info->hProcess = nullptr;
    if (!info->lpFile || !*info->lpFile)
        return false;

    shell::ProcessStartRequest request;
    request.file = QFile::decodeName(info->lpFile);
    request.parameters = info->lpParameters ? QString::fromLocal8Bit(info->lpParameters) : QString();
    request.directory = info->lpDirectory ? QFile::decodeName(info->lpDirectory) : QString();
    request.showCmd = info->nShow;

    const HANDLE process = shell::StartProcess(request);
    if (!process)
        return false;
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = process;
    else
        CloseHandle(process); // reaped on its own when it ends
    return true;
}

std::uint32_t WaitForSingleObject(HANDLE handle, std::uint32_t milliseconds)
{
    const auto process = lookup(handle);
    if (!process)
        return WAIT_FAILED;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        {
            std::lock_guard guard(process->lock);
            if (process->reapNow())
                return WAIT_OBJECT_0;
        }
        int timeoutMs = -1;
        if (milliseconds != INFINITE) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return WAIT_TIMEOUT;
            timeoutMs = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(left).count());
        }
        if (process->pidfd >= 0) {
            pollfd pfd{process->pidfd, POLLIN, 0};
            if (poll(&pfd, 1, timeoutMs) < 0 && errno != EINTR)
                return WAIT_FAILED;
        } else {
            usleep(1000);
        }
    }
}

bool TerminateProcess(HANDLE handle, std::uint32_t exitCode)
{
    const auto process = lookup(handle);
    if (!process)
        return false;
    std::lock_guard guard(process->lock);
    if (process->reapNow())
        return false;
    // Still our unreaped child, so the pid cannot belong to anyone else yet.
    if (kill(process->pid, SIGKILL) != 0)
        return false;
    int status = 0;
    while (waitpid(process->pid, &status, 0) < 0 && errno == EINTR) {
    }
    process->ended = true;
    process->exitCode = exitCode;
    return true;
}

bool GetExitCodeProcess(HANDLE handle, std::uint32_t* exitCode)
{
    const auto process = lookup(handle);
    if (!process || !exitCode)
        return false;
    std::lock_guard guard(process->lock);
    *exitCode = process->reapNow() ? process->exitCode : STILL_ACTIVE;
    return true;
}

bool CloseHandle(HANDLE handle)
{
    std::shared_ptr<Process> process;
    {
        std::lock_guard guard(g_tableLock);
        const auto it = g_table.find(reinterpret_cast<quintptr>(handle));
        if (it == g_table.end())
            return shell::closeShellHandle(handle);
        process = std::move(it->second);
        g_table.erase(it);
    }
    return true; // the last reference reaps or hands the child to a reaper
}

} // namespace win32

namespace shell {

win32::HANDLE StartProcess(const ProcessStartRequest& request)
{
    using namespace win32;
    const pid_t pid = g_backend ? g_backend->start(request) : SpawnProcess(request);
    if (pid < 0)
        return nullptr;
    auto process = std::make_shared<Process>(pid);
    if (pid == 0) {
        process->ended = true;
        process->exitCode = 0;
    } else {
        // -1 on kernels without it: waits then poll.
        process->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    }
    std::lock_guard guard(g_tableLock);
    const quintptr id = g_nextHandle++;
    g_table.emplace(id, std::move(process));
    return reinterpret_cast<HANDLE>(id);
}

} // namespace shell

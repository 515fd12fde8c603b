#pragma once

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <vector>

// Starting programs, waiting for them and ending them, with the shell's names.
// A program is started with posix_spawn and an argument vector, never through a
// shell: the parameter text is its one argument, byte for byte.
namespace win32 {

using HANDLE = void*;

constexpr std::uint32_t SEE_MASK_NOCLOSEPROCESS = 0x40;
constexpr int SW_SHOWDEFAULT = 10;

constexpr std::uint32_t INFINITE = 0xFFFFFFFF;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;
constexpr std::uint32_t STILL_ACTIVE = 259;

struct SHELLEXECUTEINFOA
{
    std::uint32_t fMask = 0;
    const char* lpFile = nullptr;       // the program; a name without "/" is looked for
                                        // in the current folder, then on PATH
    const char* lpParameters = nullptr; // the one argument; none when empty
    const char* lpDirectory = nullptr;  // the child's working folder; when empty or not
                                        // an existing folder the child keeps the caller's
    int nShow = SW_SHOWDEFAULT;         // has no meaning for a Linux process
    HANDLE hProcess = nullptr;          // out, with SEE_MASK_NOCLOSEPROCESS
};

// True when the program was started. A refused start (missing file, not
// executable, no valid program format) answers false and gives no handle.
// Without SEE_MASK_NOCLOSEPROCESS the child is reaped on its own when it ends.
bool ShellExecuteExA(SHELLEXECUTEINFOA* info);

// WAIT_OBJECT_0 once the process has ended (it is then reaped), WAIT_TIMEOUT
// after the given milliseconds, WAIT_FAILED for an unknown handle.
std::uint32_t WaitForSingleObject(HANDLE process, std::uint32_t milliseconds);

// Kills a running process and reaps it before returning; its exit code becomes
// exitCode. False when the process had already ended or the handle is unknown.
bool TerminateProcess(HANDLE process, std::uint32_t exitCode);

// STILL_ACTIVE while running; the exit status, or 128 plus the signal number
// for a process ended by a signal.
bool GetExitCodeProcess(HANDLE process, std::uint32_t* exitCode);

// Releases the handle; a process still running is reaped when it ends.
bool CloseHandle(HANDLE handle);

} // namespace win32

namespace shell {

// What a start asks for, as the backend receives it.
struct ProcessStartRequest
{
    QString file;
    QString parameters;
    QString directory;
    int showCmd = win32::SW_SHOWDEFAULT;
    // A descriptor the child inherits as StartReport::InheritedFd, named in
    // its environment (StartReport.h); -1 for none. No other one of ours is inherited.
    int reportFd = -1;
};

// Starts as ShellExecuteExA with SEE_MASK_NOCLOSEPROCESS does, from a request
// (so with what a SHELLEXECUTEINFOA can not carry); the process handle for
// WaitForSingleObject and the rest, nullptr when the start was refused.
win32::HANDLE StartProcess(const ProcessStartRequest& request);

// Process start goes through one backend. With none installed the real one
// (posix_spawn) runs; tests may install a recorder that starts nothing.
class ProcessStartBackend
{
public:
    virtual ~ProcessStartBackend() = default;
    // The child's pid; 0 for a start accepted without a process to wait on
    // (its handle reports it ended with code 0); -1 for a refused start.
    virtual pid_t start(const ProcessStartRequest& request) = 0;
};

ProcessStartBackend* setProcessStartBackend(ProcessStartBackend* backend);

// The real start: -1 when refused.
pid_t SpawnProcess(const ProcessStartRequest& request);

} // namespace shell

#pragma once

#include <QString>

#include <cstdint>

// A program started to take something (the main program the helper starts
// with a link) tells the program that started it whether it took it. It
// inherits one end of a socket pair, named in its environment, and writes one
// byte there once it has; ending without that byte means it did not, and its
// exit code says how it ended.
namespace shell::StartReport {

// Names the inherited descriptor in the started program's environment.
inline constexpr char Variable[] = "HAULWISE_TAKEN_FD";
// The descriptor it is inherited as.
inline constexpr int InheritedFd = 3;

// In the started program, before anything else: keeps the descriptor the
// variable names, when it is a socket, and removes the variable, so that the
// program's own children neither inherit the one nor see the other.
void adopt();
// In the started program: what it was given is taken. Said once; nothing
// happens when no starter listens.
void taken();

struct Result
{
    enum class Outcome {
        Taken,      // the program said so
        Ended,      // it ended without saying so; exitCode says how
        TimedOut,   // neither within the time given; it may still run
        NotStarted, // it could not be started
    };
    Outcome outcome = Outcome::NotStarted;
    // Ended: the exit code, or 128 plus the signal that ended it.
    std::uint32_t exitCode = 0;
};

// Starts file with the parameter text in directory, as ShellExecuteExA does,
// and waits until it says it took it or ends, at most timeoutMs on the
// program clock (forms::TimeSource).
Result startAndWait(const QString& file, const QString& parameters, const QString& directory, qint64 timeoutMs);

} // namespace shell::StartReport

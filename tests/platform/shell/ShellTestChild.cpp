// A tiny program for the process-start tests. It writes what it received (its
// arguments, working folder, command-line text, inherited descriptors and
// signal state) to "child-report.txt" in its working folder, then acts on its
// argument: "sleep N" sleeps N ms, "exit N" ends with code N.

#include "platform/shell/CommandLine.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <chrono>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string hex(const char* bytes, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string hex(const std::string& s) { return hex(s.data(), s.size()); }

} // namespace

int main(int argc, char** argv)
{
    std::string fds;
    for (int fd = 3; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1)
            fds += std::to_string(fd) + ",";

    std::string ignored;
    std::string blocked;
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    for (int sig = 1; sig < 32; ++sig) {
        struct sigaction action;
        if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignored += std::to_string(sig) + ",";
        if (sigismember(&mask, sig) == 1)
            blocked += std::to_string(sig) + ",";
    }

    char cwd[4096] = {};
    if (!getcwd(cwd, sizeof cwd))
        return 90;

    std::string report = "pid=" + std::to_string(getpid()) + "\n";
    report += "argc=" + std::to_string(argc) + "\n";
    for (int i = 1; i < argc; ++i)
        report += "arg=" + hex(argv[i], std::strlen(argv[i])) + "\n";
    report += "cwd=" + hex(cwd, std::strlen(cwd)) + "\n";
    report += "cmdline=" + hex(shell::CommandLineText(argc, argv).toStdString()) + "\n";
    report += "fds=" + fds + "\n";
    report += "ignored=" + ignored + "\n";
    report += "blocked=" + blocked + "\n";

    // Written whole and renamed, so a reader never sees half a report.
    FILE* f = std::fopen("child-report.tmp", "wb");
    if (!f)
        return 91;
    std::fwrite(report.data(), 1, report.size(), f);
    std::fclose(f);
    if (std::rename("child-report.tmp", "child-report.txt") != 0)
        return 92;

    if (argc > 1 && std::strncmp(argv[1], "sleep ", 6) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[1] + 6)));
    if (argc > 1 && std::strncmp(argv[1], "exit ", 5) == 0)
        return std::atoi(argv[1] + 5);
    return 0;
}

// Another process of the user that races every save: whenever a new name
// beginning with PREFIX appears in FOLDER, it renames a symbolic link to
// TARGET over it at once (the link is made beforehand in STASH, a folder on
// the same file system). Prints "READY" once it watches, and at SIGTERM
// "SEEN n RENAMED m": the names it tried, and those it renamed a link over.
//   link_racer FOLDER PREFIX TARGET STASH

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void onTerm(int)
{
    g_stop = 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: link_racer FOLDER PREFIX TARGET STASH\n");
        return 2;
    }
    const std::string folder = argv[1];
    const std::string prefix = argv[2];
    const char* target = argv[3];
    const std::string link = std::string(argv[4]) + "/racer-link";

    struct sigaction term {};
    term.sa_handler = onTerm; // no SA_RESTART: the read below returns
    ::sigaction(SIGTERM, &term, nullptr);

    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) {
        std::perror("inotify");
        return 1;
    }
    ::unlink(link.c_str());
    if (::symlink(target, link.c_str()) != 0) {
        std::perror("symlink");
        return 1;
    }
    std::printf("READY\n");
    std::fflush(stdout);

    long seen = 0;
    long renamed = 0;
    alignas(inotify_event) char buffer[64 * 1024];
    while (!g_stop) {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->len == 0 || std::strncmp(event->name, prefix.c_str(), prefix.size()) != 0)
                continue;
            ++seen;
            if (::rename(link.c_str(), (folder + '/' + event->name).c_str()) == 0) {
                ++renamed;
                if (::symlink(target, link.c_str()) != 0) {
                    std::perror("symlink");
                    return 1;
                }
            }
        }
    }
    std::printf("SEEN %ld RENAMED %ld\n", seen, renamed);
    std::fflush(stdout);
    return 0;
}

// HaulwiseDownloadManagerHost: the native-messaging host Firefox starts for
// the shipped extension. It takes one link and hands it to the helper program.
#include "helper/NativeHost.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // An answer Firefox no longer reads ends nothing but the write.
    std::signal(SIGPIPE, SIG_IGN);
    // The message and the answer keep descriptors of their own; what the host
    // starts gets /dev/null as its standard input and output, so nothing but
    // the answer ever reaches Firefox.
    const int message = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    const int answer = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (message < 0 || answer < 0 || null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0)
        return 1;
    ::close(null);
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
    return NativeHost::Run(argc, argv, message, answer, folder);
}

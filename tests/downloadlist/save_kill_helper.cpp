// Saves a large list into $HAULWISE_DATA_DIR so that a test can kill the
// saving process at any point of a save.
//   save_kill_helper [COUNT]         - saves a list of COUNT rows over and over
//                                      until killed (READY once it has the list)
//   save_kill_helper once COUNT      - saves a list of COUNT rows once and
//                                      says "SAVED", or "FAILED" and why
//   save_kill_helper rounds COUNT    - keeps two lists of COUNT rows, the old and
//                                      the new, and leaves whole copies of their
//                                      files as LinkList.old and LinkList.new; then,
//                                      for each line "kill MICROSECONDS" read,
//                                      forks a child that saves the old and the new
//                                      list in turn, kills it that long after its
//                                      first save began and answers "killed"
#include "downloadlist/DownloadList.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstring>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void fillList(int count)
{
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    for (int i = 0; i < count; ++i)
        modDownSession::AddLink(QStringLiteral("http://hotfile.com/dl/new/%1").arg(i), SiteCode::HotFile);
}

int saveForever()
{
    for (;;) {
        if (!modDownSession::SaveLinkList())
            return 1;
    }
}

// Old and new differ in every record, so a file mixing the two is neither.
void turn(bool toNew)
{
    for (LinkCursor c = modDownSession::GetSiteItems(SiteCode::HotFile); !c.Eof(); c.MoveNext()) {
        c.SetField(LinkField::Status, toNew ? QStringLiteral("Complete") : QStringLiteral("Waiting"));
        c.SetField(LinkField::FileSize, toNew ? QStringLiteral("1.5 MB") : QStringLiteral("?"));
    }
}

// Copies the parent's heap into the child in one call rather than one page
// fault at a time, which is slow in a virtual machine.
void takeHeap()
{
#ifdef MADV_POPULATE_WRITE
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, maps)) {
            unsigned long from = 0;
            unsigned long to = 0;
            if (std::strstr(line, "[heap]") && std::sscanf(line, "%lx-%lx", &from, &to) == 2)
                ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
        }
        std::fclose(maps);
    }
#endif
}

int once(int count)
{
    fillList(count);
    QString error;
    if (modDownSession::SaveLinkList(&error)) {
        std::printf("SAVED\n");
        return 0;
    }
    std::printf("FAILED %s\n", error.toLocal8Bit().constData());
    return 1;
}

bool keepCopy(const char* suffix)
{
    const QString copy = modMain::DataFolder() + QStringLiteral("/LinkList.") + QLatin1String(suffix);
    QFile::remove(copy);
    return QFile::copy(modDownSession::LinkListFile(), copy);
}

int rounds(int count)
{
    fillList(count);
    QElapsedTimer timer;
    timer.start();
    if (!modDownSession::SaveLinkList() || !keepCopy("old"))
        return 1;
    turn(true);
    if (!modDownSession::SaveLinkList() || !keepCopy("new"))
        return 1;
    turn(false);
    std::printf("READY %lld\n", static_cast<long long>(timer.nsecsElapsed() / 2000));
    std::fflush(stdout);

    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        long long micros = 0;
        if (std::sscanf(line, "kill %lld", &micros) != 1)
            return 2;
        int go[2];
        if (::pipe(go) != 0)
            return 3;
        const pid_t child = ::fork();
        if (child < 0)
            return 3;
        if (child == 0) {
            // The first touch of every row copies its pages from the parent:
            // done before the clock starts, so that the kills fall on saves.
            takeHeap();
            turn(true);
            turn(false);
            for (LinkCursor c = modDownSession::GetSiteItems(SiteCode::HotFile); !c.Eof(); c.MoveNext())
                (void)c.Record();
            const char byte = 'g';
            if (::write(go[1], &byte, 1) != 1)
                ::_exit(4);
            for (bool toNew = false;; toNew = !toNew) {
                turn(toNew);
                if (!modDownSession::SaveLinkList())
                    ::_exit(4);
            }
        }
        ::close(go[1]);
        char byte = 0;
        const bool started = ::read(go[0], &byte, 1) == 1;
        ::close(go[0]);
        if (started)
            ::usleep(useconds_t(micros));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (!WIFSIGNALED(status))
            return 5; // the saving child died by itself
        std::printf("killed\n");
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "once") == 0)
        return once(QByteArray(argv[2]).toInt());
    if (argc == 3 && std::strcmp(argv[1], "rounds") == 0)
        return rounds(QByteArray(argv[2]).toInt());
    QCoreApplication app(argc, argv);
    fillList(argc > 1 ? QByteArray(argv[1]).toInt() : 20000);
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
    return saveForever();
}

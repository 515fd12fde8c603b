// Saves a large list into $HAULWISE_PROGRAM_DIR and stops part-way through
// writing it, so that a test can kill it there.
#include "downloadlist/DownloadList.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    for (int i = 0; i < count; ++i)
        modDownSession::AddLink(QStringLiteral("http://hotfile.com/dl/new/%1").arg(i), SiteCode::HotFile);
    modDownSession::SetSaveTestHook([] {
        std::fputs("PAUSED\n", stdout);
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    QString error;
    const bool ok = modDownSession::SaveLinkList(&error);
    std::fputs(ok ? "SAVED\n" : "FAILED\n", stdout);
    return ok ? 0 : 1;
}

// Saves a large list into $HAULWISE_PROGRAM_DIR over and over until it is
// killed, so that a test can kill it at any point of a save.
#include "downloadlist/DownloadList.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 20000;
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    for (int i = 0; i < count; ++i)
        modDownSession::AddLink(QStringLiteral("http://hotfile.com/dl/new/%1").arg(i), SiteCode::HotFile);
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
    for (;;) {
        if (!modDownSession::SaveLinkList())
            return 1;
    }
}

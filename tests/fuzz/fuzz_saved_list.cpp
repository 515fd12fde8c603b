// Feeds arbitrary bytes to the saved-list loader. Whatever it accepts must
// come back the same after a save and a second load.
#include "downloadlist/DownloadList.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QTemporaryDir* g_dir = nullptr;

void freshList()
{
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
}

QList<LinkItem> allRows()
{
    QList<LinkItem> rows;
    for (int site = 1; site <= SiteCount; ++site) {
        for (LinkCursor c = modDownSession::GetSiteItems(site); !c.Eof(); c.MoveNext())
            rows.append(c.Record());
    }
    return rows;
}

bool sameSavedFields(const LinkItem& a, const LinkItem& b)
{
    return a.ItemID == b.ItemID && a.LinkURL == b.LinkURL && a.LocalFile == b.LocalFile && a.Status == b.Status
        && a.FileSize == b.FileSize && a.LocalFilePath == b.LocalFilePath;
}

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "saved list: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // tmpfs when there is one: every save syncs the file and its folder.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/haulwise-fuzz-XXXXXX")
                                                                   : QDir::tempPath() + "/haulwise-fuzz-XXXXXX";
    g_dir = new QTemporaryDir(base);
    qputenv("HAULWISE_DATA_DIR", QFile::encodeName(g_dir->path()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = modDownSession::LinkListFile();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            broken("cannot write the input file");
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    freshList();
    const int loaded = modDownSession::LoadLinkList();
    QFile::remove(path + QStringLiteral(".damaged")); // a refused input is moved aside; none may pile up
    const QList<LinkItem> first = allRows();
    if (loaded != first.size())
        broken("the count returned differs from the rows in the list");

    QString error;
    if (!modDownSession::SaveLinkList(&error))
        broken(qPrintable(error));
    if (loaded == 0) {
        if (QFile::exists(path))
            broken("an empty list left a file");
        return 0;
    }
    freshList();
    if (modDownSession::LoadLinkList() != loaded)
        broken("a saved list loads a different number of rows");
    const QList<LinkItem> second = allRows();
    for (qsizetype i = 0; i < first.size(); ++i) {
        if (!sameSavedFields(first[i], second[i]))
            broken("a row changed through a save and a load");
    }
    return 0;
}

// Feeds arbitrary bytes to the saved-list loader. A file loads whole or not
// at all: what it accepts the next save writes back record for record (in
// site order), and what it refuses is kept aside as it was.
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

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The records of a file in site order (a stable sort on their first line),
// as the save writes them.
QByteArray inSiteOrder(const QByteArray& bytes)
{
    QByteArray bySite[SiteCount + 1];
    for (qsizetype pos = 0; pos < bytes.size();) {
        qsizetype end = pos;
        for (int line = 0; line < 6; ++line) {
            end = bytes.indexOf("\r\n", end);
            if (end < 0)
                broken("a file that is not whole records loaded");
            end += 2;
        }
        const int site = bytes.at(pos) - '0';
        if (site < 1 || site > SiteCount)
            broken("a record of no site loaded");
        bySite[site] += bytes.mid(pos, end - pos);
        pos = end;
    }
    QByteArray out;
    for (const QByteArray& records : bySite)
        out += records;
    return out;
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
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    freshList();
    const int loaded = modDownSession::LoadLinkList();
    const QString damaged = path + QStringLiteral(".damaged");
    if (loaded == 0 && readFile(damaged) != input)
        broken("a refused file is not kept aside as it was");
    QFile::remove(damaged); // none may pile up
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
    if (readFile(path) != inSiteOrder(input))
        broken("the save does not write back every record of the file as it was");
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

#include "tests/support/ScopedHostMapping.h"
#include "tests/pipeline/PipelineFixture.h"

#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QFile>

namespace pipelinetest {

bool FakeWindow::SaveLinkList()
{
    calls << QStringLiteral("save");
    return modDownSession::SaveLinkList();
}

void PipelineTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    qputenv("HAULWISE_PROGRAM_DIR", m_dir.path().toLocal8Bit());
    modMain::SetLinkWindow(&linkWindow);
    ASSERT_NO_FATAL_FAILURE(newList());

    ASSERT_TRUE(server.listen());
    net::TestHostMap::clear();
    net::TestHostMap::set(QString::fromLatin1(kRapidHost), QStringLiteral("127.0.0.1"), server.port());
    net::TestHostMap::set(QString::fromLatin1(kFileHost), QStringLiteral("127.0.0.1"), server.port());
    for (const char* host : kServiceHosts)
        net::TestHostMap::set(QString::fromLatin1(host), QStringLiteral("127.0.0.1"), server.port());

    window.folder = downloads();
    p = std::make_unique<DownloadPipeline>(window);
}

void PipelineTest::newList()
{
    ASSERT_TRUE(modMain::CreateDownloadList());
    ASSERT_TRUE(modMain::AddSiteRows());
    list = modMain::GetDownloadList();
    m_statusLog.clear();
    QObject::connect(list.get(), &DownloadList::linkFieldChanged, list.get(), [this](int siteRow, int r, int f) {
        if (f == int(LinkField::Status))
            m_statusLog.append({list->SiteValue(siteRow, SiteField::ID).toInt(), r,
                                list->LinkValue(siteRow, r, LinkField::Status).toString()});
    });
}

void PipelineTest::TearDown()
{
    p.reset();
    net::TestHostMap::clear();
    modMain::SetLinkWindow(nullptr);
    qunsetenv("HAULWISE_PROGRAM_DIR");
}

void PipelineTest::addRows(int code, const QStringList& urls, const QStringList& statuses)
{
    for (int i = 0; i < urls.size(); ++i) {
        ASSERT_TRUE(modDownSession::AddLink(urls[i], code)) << urls[i].toStdString();
        if (i < statuses.size()) {
            LinkCursor c = modDownSession::GetSiteItems(code);
            c.MoveLast();
            ASSERT_TRUE(c.SetField(LinkField::Status, statuses[i]));
        }
    }
    m_statusLog.clear(); // only what the pipeline writes is of interest
}

LinkCursor PipelineTest::row(int code, int index) const
{
    LinkCursor c = modDownSession::GetSiteItems(code);
    c.MoveFirst();
    for (int i = 0; i < index; ++i)
        c.MoveNext();
    return c;
}

QStringList PipelineTest::statusLog(int code, int index) const
{
    QStringList out;
    for (const auto& [c, r, s] : m_statusLog) {
        if (c == code && r == index && (out.isEmpty() || out.last() != s))
            out << s;
    }
    return out;
}

bool PipelineTest::waitStatus(int code, int index, const QString& text, int timeoutMs)
{
    return testsupport::waitUntil([&] { return status(code, index) == text; }, timeoutMs);
}

QByteArray RapidShareFile::linkPage() const
{
    return "<html><body><h1>" + name.toUtf8() + "</h1>\n<form id=\"ff\" action=\"http://rapidshare.com"
        + formPath().toUtf8() + "\" method=\"post\">\n<input type=\"submit\" value=\"Free user\" /></form>\n</body></html>";
}

QByteArray RapidShareFile::freePage() const
{
    QByteArray page = "<html><body>\n";
    if (announceSize)
        page += "<p class=\"downloadlink\">" + link().toUtf8() + " <font>| "
            + QByteArray::number((content.size() + 1023) / 1024) + " KB</font></p>\n";
    page += "<script>var c=" + QByteArray::number(waitSeconds) + "; function count() {}</script>\n"
            "<form name=\"dlf\" action=\"http://" + QByteArray(kFileHost) + filePath().toUtf8()
        + "\" method=\"post\"><input type=\"submit\" value=\"Download\" /></form>\n</body></html>";
    return page;
}

Reply htmlReply(const QByteArray& body, int status)
{
    Reply r = Reply::ok(body, "text/html");
    r.status = status;
    return r;
}

QByteArray fileContent(int kb, char seed)
{
    QByteArray b(kb * 1024, '\0');
    for (int i = 0; i < b.size(); ++i)
        b[i] = char(seed + i * 7);
    return b;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

Reply hangingReply()
{
    Reply r;
    r.neverAnswer = true;
    return r;
}

void serveRapidShare(LoopbackHttpServer& server, const RapidShareFile& f)
{
    server.route(QString::fromLatin1(kRapidHost), f.linkPath(), htmlReply(f.linkPage()));
    server.route(QString::fromLatin1(kRapidHost), f.formPath(), htmlReply(f.freePage()));
    server.route(QString::fromLatin1(kFileHost), f.filePath(), Reply::ok(f.content));
}

} // namespace pipelinetest

/*
 * Builds and tears down the pipeline test fixture. SetUp points HAULWISE_DATA_DIR at a temporary
 * directory, installs the quiet link window and builds a fresh list. It then starts the loopback
 * server, maps both RapidShare hosts and every service host to it, and creates the pipeline over
 * the fake window. newList subscribes to the list's field changes so every Status write lands in
 * m_statusLog. statusLog later filters that log per row, and addRows and pasteAndRun clear it so
 * only the pipeline's own writes are compared.
 */
#include "tests/support/ScopedHostMapping.h"
#include "tests/pipeline/PipelineFixture.h"

#include "downloadlist/LinkRecognition.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QFile>

namespace pipelinetest {

bool FakeWindow::SaveLinkList()
{
    // The call is logged before the real save, so the order in calls holds even if the save fails.
    calls << QStringLiteral("save");
    return modDownSession::SaveLinkList();
}

void PipelineTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Set before newList creates the list, so anything reading this variable during creation
    // already sees the temporary directory.
    qputenv("HAULWISE_DATA_DIR", m_dir.path().toLocal8Bit());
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
    // The list is also the context object, so this connection goes away with a list that newList
    // replaces. The logged code is the site's ID, which statusLog compares with the site code.
    QObject::connect(list.get(), &DownloadList::linkFieldChanged, list.get(), [this](int siteRow, int r, int f) {
        if (f == int(LinkField::Status))
            m_statusLog.append({list->SiteValue(siteRow, SiteField::ID).toInt(), r,
                                list->LinkValue(siteRow, r, LinkField::Status).toString()});
    });
}

void PipelineTest::pasteAndRun(int code, const QString& text, int links, const QStringList& steps)
{
    LinkRecognition recognition;
    ASSERT_EQ(recognition.ParseLinks(text, false, false), links);
    m_statusLog.clear();
    p->StartDownloadLinks(code, true);
    // Waits on the last row, links - 1. On time-out, the first row's status history is printed.
    ASSERT_TRUE(waitStatus(code, links - 1, "Complete", 30000)) << statusLog(code, 0).join(" | ").toStdString();
    const QStringList log = statusLog(code, 0);
    // steps must be a prefix of the log with at least one entry after it, and that entry must be
    // Complete. For example, steps {"A","B"} need a log of three or more.
    ASSERT_GE(log.size(), steps.size() + 1) << log.join(" | ").toStdString();
    EXPECT_EQ(log.mid(0, steps.size()), steps);
    EXPECT_EQ(log.last(), "Complete");
}

void PipelineTest::freshWorkingRow(int code, const QString& link, const QString& directUrl)
{
    newList();
    addRows(code, {link});
    if (!directUrl.isNull())
        row(code, 0).SetField(LinkField::DirectURL, directUrl);
    // Makes the new row the slot's working row, so handler steps can be driven on it without
    // starting the service.
    p->Slot(code).rsSite = row(code, 0);
}

void PipelineTest::TearDown()
{
    // The pipeline is destroyed before its host mappings and link window are removed.
    p.reset();
    net::TestHostMap::clear();
    modMain::SetLinkWindow(nullptr);
    qunsetenv("HAULWISE_DATA_DIR");
}

void PipelineTest::addRows(int code, const QStringList& urls, const QStringList& statuses)
{
    for (int i = 0; i < urls.size(); ++i) {
        ASSERT_TRUE(modDownSession::AddLink(urls[i], code)) << urls[i].toStdString();
        if (i < statuses.size()) {
            LinkCursor c = modDownSession::GetSiteItems(code);
            // AddLink appends, so the last row is the one just added for urls[i].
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
        // Keeps only this site's and row's entries and skips a status equal to the last one kept.
        // For example, Waiting, Waiting, Complete gives Waiting, Complete.
        if (c == code && r == index && (out.isEmpty() || out.last() != s))
            out << s;
    }
    return out;
}

bool PipelineTest::waitStatus(int code, int index, const QString& text, int timeoutMs)
{
    // Polls the row's current Status field, not the log.
    return testsupport::waitUntil([&] { return status(code, index) == text; }, timeoutMs);
}

} // namespace pipelinetest

// Which row a service picks, which services Start All and Stop All touch, the
// Start button's guard, and the shut-down check.

#include "tests/support/ScopedTimeSpeed.h"
#include "tests/pipeline/PipelineFixture.h"
#include "downloadlist/modDownSession.h"

#include "transfer/DownloadAsynch.h"

#include "platform/forms/TimeSource.h"
#include "platform/forms/Timer.h"

#include <QDir>
#include <QFile>

namespace pipelinetest {
namespace {

const QString kNotFoundPage = QStringLiteral("The file could not be found.  Please check the download link.");

QString rsLink(int n)
{
    return QStringLiteral("http://rapidshare.com/files/%1/f%1.zip.html").arg(n);
}

class SchedulerTest : public PipelineTest
{
protected:
    void SetUp() override
    {
        PipelineTest::SetUp();
        // Every RapidShare link page says the file is gone: a started row ends at once.
        server.route(kRapidHost, "*", htmlReply(kNotFoundPage.toUtf8()));
    }
    // Marks a row as its service's working row, as a running service has it.
    void makeBusy(int code, int index, const QString& text)
    {
        LinkCursor c = row(code, index);
        c.SetField(LinkField::Status, text);
        c.SetField(LinkField::IsDownloading, 1);
    }
    // The services whose rows became "Starting...", in order.
    QList<int> startedServices() const
    {
        QList<int> out;
        for (const auto& [code, r, s] : m_statusLog) {
            if (s == "Starting..." && !out.contains(code))
                out << code;
        }
        return out;
    }
};

TEST_F(SchedulerTest, StoppedRowBeforeLaterWaitingOneIsPicked)
{
    addRows(SiteCode::RapidShare, {rsLink(1), rsLink(2), rsLink(3)}, {"Complete", "Stopped(37%)", "Waiting"});
    p->StartDownloadRapidShareLinks(true);
    // The stopped row first, then the waiting one; each ends at the not-found page.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].path(), "/files/2/f2.zip.html");
    EXPECT_EQ(server.requests()[1].path(), "/files/3/f3.zip.html");
    EXPECT_EQ(statusLog(SiteCode::RapidShare, 1), QStringList({"Starting...", "Not Found"}));
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Complete");
}

TEST_F(SchedulerTest, OnlyExactWaitingAndStoppedArePicked)
{
    addRows(SiteCode::RapidShare, {rsLink(1), rsLink(2), rsLink(3), rsLink(4), rsLink(5), rsLink(6)},
            {"waiting", " Waiting", "STOPPED", "stopped(5%)", "Stopped", "Error"});
    for (int i = 0; i < 6; ++i)
        row(SiteCode::RapidShare, i).SetField(LinkField::IsDownloading, 1); // stale flags
    p->StartDownloadRapidShareLinks(false); // moving on goes ahead however the rows are flagged
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].path(), "/files/5/f5.zip.html");
    // Rows passed over lose any flag they had.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(row(SiteCode::RapidShare, i).FieldInt(LinkField::IsDownloading), 0) << i;
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "waiting");
}

TEST_F(SchedulerTest, ServiceWithoutRowsSkipsShutdownCheckFinishedOneRunsIt)
{
    window.shutDown = 1;
    p->StartDownloadRapidShareLinks(true);
    EXPECT_TRUE(window.calls.isEmpty());
    EXPECT_EQ(powerOff.requests(), 0);

    addRows(SiteCode::Youtube, {"http://youtube.com/watch?v=1"}, {"Complete"});
    p->StartDownloadYoutubeLinks(true);
    EXPECT_EQ(window.calls, QStringList({"chkShutDown", "save", "poweroff", "register", "tray", "unload"}));
    EXPECT_EQ(powerOff.requests(), 1);
    EXPECT_TRUE(QFile::exists(m_dir.path() + "/LinkList.tp")); // saved before the power-off
}

TEST_F(SchedulerTest, BusyServiceIsLeftAloneByAMenuStartButNotByMovingOn)
{
    addRows(SiteCode::RapidShare, {rsLink(1), rsLink(2)});
    makeBusy(SiteCode::RapidShare, 0, "Wait 20 Seconds");
    p->StartDownloadRapidShareLinks(true);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(status(SiteCode::RapidShare, 1), "Waiting");

    p->StartDownloadRapidShareLinks(false);
    EXPECT_EQ(status(SiteCode::RapidShare, 1), "Not Found");
}

TEST_F(SchedulerTest, StartAllPassesBusyServiceAndMediaFire)
{
    addRows(SiteCode::RapidShare, {rsLink(1), rsLink(2)});
    makeBusy(SiteCode::RapidShare, 0, "Wait 20 Seconds");
    // Addresses the request object refuses: every started row ends at once,
    // without reaching any server.
    for (int code = SiteCode::Youtube; code <= SiteCode::FileFactory; ++code)
        addRows(code, {QStringLiteral("service%1.example/file").arg(code)});

    p->StartAllDownloads();
    EXPECT_EQ(startedServices(), QList<int>({SiteCode::Youtube, SiteCode::MegaUpload, SiteCode::FourShared,
                                             SiteCode::DepositFiles, SiteCode::HotFile, SiteCode::FileFactory}));
    EXPECT_EQ(status(SiteCode::RapidShare, 1), "Waiting");
    EXPECT_EQ(status(SiteCode::MediaFire, 0), "Waiting");
    EXPECT_EQ(status(SiteCode::Youtube, 0), "Connection Error");
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SchedulerTest, StopAllPassesMediaFire)
{
    addRows(SiteCode::RapidShare, {rsLink(1)});
    addRows(SiteCode::MediaFire, {"http://mediafire.example/?abc"});
    makeBusy(SiteCode::RapidShare, 0, "Wait 20 Seconds");
    makeBusy(SiteCode::MediaFire, 0, "42");
    p->Slot(SiteCode::RapidShare).rsSite = row(SiteCode::RapidShare, 0);
    p->Slot(SiteCode::MediaFire).rsSite = row(SiteCode::MediaFire, 0);
    p->tmrRapidShare()->setEnabled(true);

    p->StopAllDownloads();
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Stopped");
    EXPECT_FALSE(p->tmrRapidShare()->Enabled());
    EXPECT_TRUE(p->Slot(SiteCode::RapidShare).StopRequested);
    EXPECT_EQ(status(SiteCode::MediaFire, 0), "42");
    EXPECT_TRUE(p->IsDownloading(SiteCode::MediaFire));
    EXPECT_FALSE(p->Slot(SiteCode::MediaFire).StopRequested);

    // Its own stop does reach it.
    p->StopMediaFireDownloads();
    EXPECT_EQ(status(SiteCode::MediaFire, 0), "Stopped(42%)");
    EXPECT_FALSE(p->IsAnyDownloading());
}

TEST_F(SchedulerTest, StoppingAnIdleServiceDoesNothing)
{
    addRows(SiteCode::RapidShare, {rsLink(1)}, {"Connecting..."});
    p->Slot(SiteCode::RapidShare).rsSite = row(SiteCode::RapidShare, 0);
    int stopped = 0;
    QObject::connect(&p->Downloader(0), &DownloadAsynch::Stopped, [&] { ++stopped; });
    p->StopRapidShareDownloads();
    EXPECT_EQ(stopped, 0);
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Connecting...");
    EXPECT_FALSE(p->Slot(SiteCode::RapidShare).StopRequested);
}

TEST_F(SchedulerTest, StartGuardIgnoresSecondClickUntilStop)
{
    forms::ScopedTimeSpeed fast(100); // the hanging fetch gives up within a second
    server.enqueue(kRapidHost, "/files/1/f1.zip.html", hangingReply());
    addRows(SiteCode::RapidShare, {rsLink(1)});
    addRows(SiteCode::Youtube, {"http://youtube.com/watch?v=1"});

    QStringList youtubeSeen;
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, p.get(), [&](int index) {
        if (index != 0)
            return;
        // Inside the first Start All, which waits for the RapidShare page.
        EXPECT_TRUE(p->StartGuard);
        p->cmdStartDownload_Click();
        youtubeSeen << status(SiteCode::Youtube, 0);
        p->cmdStopDownload_Click();
        EXPECT_FALSE(p->StartGuard);
        p->cmdStartDownload_Click(); // works again, nested in the first
        youtubeSeen << status(SiteCode::Youtube, 0);
    });

    p->cmdStartDownload_Click();
    // The loopback server has no watch page: the row that started ends at once.
    EXPECT_EQ(youtubeSeen, QStringList({"Waiting", "Connection Error"}));
    EXPECT_FALSE(p->StartGuard);
}

TEST_F(SchedulerTest, ShutdownCheckWaitsForStartAllToFinishItsWalk)
{
    window.shutDown = 1;
    addRows(SiteCode::RapidShare, {rsLink(1)}, {"Complete"});
    addRows(SiteCode::FileFactory, {"http://filefactory.com/file/x"});
    // What the check sees when it runs: has the walk reached FileFactory yet?
    QStringList seen;
    window.onShutDownQuery = [&] { seen << status(SiteCode::FileFactory, 0); };

    p->StartAllDownloads();
    // RapidShare had nothing to start early in the walk; the check ran only
    // after FileFactory had been started (and, its host unreachable here, ended).
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), "Connection Error");
    EXPECT_EQ(powerOff.requests(), 1);
}

TEST_F(SchedulerTest, ShutdownOnlyWhenTickedAndNothingBusy)
{
    addRows(SiteCode::RapidShare, {rsLink(1)}, {"Complete"});
    addRows(SiteCode::HotFile, {"http://hotfile.com/dl/1"});

    window.shutDown = 0;
    p->CheckShutdown();
    EXPECT_EQ(window.calls, QStringList({"chkShutDown"}));

    window.shutDown = 1;
    makeBusy(SiteCode::HotFile, 0, "Wait 5 Minutes");
    window.calls.clear();
    p->CheckShutdown();
    EXPECT_EQ(window.calls, QStringList({"chkShutDown"}));
    EXPECT_EQ(powerOff.requests(), 0);

    row(SiteCode::HotFile, 0).SetField(LinkField::IsDownloading, 0);
    window.calls.clear();
    p->CheckShutdown();
    EXPECT_EQ(window.calls, QStringList({"chkShutDown", "save", "poweroff", "register", "tray", "unload"}));
    EXPECT_EQ(powerOff.requests(), 1);
}

TEST_F(SchedulerTest, FailedSaveKeepsTheMachineOnAndTheProgramRunning)
{
    addRows(SiteCode::RapidShare, {rsLink(1)}, {"Complete"});
    // A folder where the saved list belongs makes the save fail.
    ASSERT_TRUE(QDir().mkpath(modDownSession::LinkListFile()));
    window.shutDown = 1;
    p->CheckShutdown();
    EXPECT_EQ(window.calls, QStringList({"chkShutDown", "save"}));
    EXPECT_EQ(powerOff.requests(), 0);
}

TEST_F(SchedulerTest, IsDownloadingAnswersPerServiceAndMovesNoWorkingRow)
{
    addRows(SiteCode::RapidShare, {rsLink(1), rsLink(2)});
    addRows(SiteCode::DepositFiles, {"http://depositfiles.com/files/1"});
    makeBusy(SiteCode::RapidShare, 1, "Wait 12 Seconds");
    p->Slot(SiteCode::RapidShare).rsSite = row(SiteCode::RapidShare, 1);

    EXPECT_TRUE(p->IsDownloading(SiteCode::RapidShare));
    EXPECT_FALSE(p->IsDownloading(SiteCode::DepositFiles));
    EXPECT_FALSE(p->IsDownloading(0));
    EXPECT_FALSE(p->IsDownloading(9));
    EXPECT_TRUE(p->IsAnyDownloading());
    EXPECT_EQ(p->Slot(SiteCode::RapidShare).rsSite.Position(), 1);
}

// Each given-up row starts the next one from inside its handler; a long run of
// them must not nest a call per row (a big list of dead links would overflow
// the stack). The spread of stack addresses seen by the row writes shows it.
TEST_F(SchedulerTest, LongRunsOfGivenUpRowsDoNotDeepenTheStack)
{
    struct Case
    {
        int code;
        int rows;
        QString link;
    };
    const Case cases[] = {
        {SiteCode::Youtube, 2000, QStringLiteral("youtube.com/watch?v=%1")}, // refused before any page wait
        {SiteCode::RapidShare, 300, QString()},                                     // fails after its page
    };
    for (const Case& c : cases) {
        QStringList urls;
        for (int i = 0; i < c.rows; ++i)
            urls << (c.link.isEmpty() ? rsLink(i) : c.link.arg(i));
        addRows(c.code, urls);

        quintptr lowest = ~quintptr(0);
        quintptr highest = 0;
        const auto conn = QObject::connect(list.get(), &DownloadList::linkFieldChanged, list.get(), [&](int, int, int) {
            volatile char here = 0;
            const auto at = reinterpret_cast<quintptr>(&here);
            lowest = std::min(lowest, at);
            highest = std::max(highest, at);
        });
        p->StartDownloadLinks(c.code, true);
        QObject::disconnect(conn);

        EXPECT_NE(status(c.code, c.rows - 1), "Waiting") << c.code;
        EXPECT_FALSE(p->IsDownloading(c.code)) << c.code;
        // A nested call per row would spread over hundreds of kilobytes.
        EXPECT_LT(highest - lowest, quintptr(64 * 1024)) << c.code;
    }
}

} // namespace
} // namespace pipelinetest

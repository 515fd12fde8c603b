// What the transfer controls' events write into the working row.

#include "tests/pipeline/PipelineFixture.h"

namespace pipelinetest {
namespace {

class TransferEventsTest : public PipelineTest
{
protected:
    // Two Youtube rows (the loopback server has no watch pages, so a started
    // row fails at once and a moved-on service is easy to see); the first is
    // the working row.
    void SetUp() override
    {
        PipelineTest::SetUp();
        addRows(SiteCode::Youtube, {"http://youtube.com/watch?v=1", "http://youtube.com/watch?v=2"});
        LinkCursor c = row(SiteCode::Youtube, 0);
        c.SetField(LinkField::Status, "Connecting...");
        c.SetField(LinkField::IsDownloading, 1);
        // Assigning this cursor to the slot's rsSite makes row 0 the row that the Downloader_
        // events write into.
        p->Slot(SiteCode::Youtube).rsSite = c;
        // Cleared after the set-up writes, so each test's status log holds only what its own
        // events wrote.
        m_statusLog.clear();
    }
    // Downloader indices are the site code less one, the same mapping YoutubeTest uses with
    // Downloader(SiteCode::Youtube - 1).
    static constexpr int kIndex = SiteCode::Youtube - 1;
    QString working(LinkField f) const { return field(SiteCode::Youtube, 0, f); }
};

// Each case gives the percent sent with the progress event, the Status text expected in that
// locale, the Speed text, and the Status left after a stop.
TEST_F(TransferEventsTest, ProgressAndStopTextsFollowTheLocale)
{
    struct Case
    {
        QLocale locale;
        double percent;
        const char* status;
        const char* speed;
        const char* stopped;
    } cases[] = {
        {QLocale::c(), 33.33, "33.33", "2 KB/S", "Stopped(33%)"},
        {QLocale(QLocale::German, QLocale::Germany), 33.33, "33,33", "2 KB/S", "Stopped(33%)"},
        {QLocale(QLocale::German, QLocale::Germany), 45.5, "45,5", "2 KB/S", "Stopped(46%)"},
        {QLocale::c(), 44.5, "44.5", "2 KB/S", "Stopped(44%)"}, // halves go to the even neighbour
        {QLocale::c(), 100, "100", "2 KB/S", "Stopped(100%)"},
    };
    for (const Case& c : cases) {
        ScopedLocale loc(c.locale);
        LinkCursor r = row(SiteCode::Youtube, 0);
        // Each pass marks the row as downloading again, because the stop at the end of the
        // previous pass clears the flag.
        r.SetField(LinkField::IsDownloading, 1);
        // The second argument, 2048, is expected to show as 2 KB/S. The last, 75.4, is expected as
        // 00:01:15, so time left is cut to whole seconds.
        p->Downloader_Progress(kIndex, c.percent, 2048, 5000, 1000, 75.4);
        EXPECT_EQ(working(LinkField::Status), c.status);
        EXPECT_EQ(working(LinkField::TimeLeft), "00:01:15");
        EXPECT_EQ(working(LinkField::Speed), c.speed);
        // A stop turns the percent into a whole-number "Stopped(N%)", so 33.33 becomes 33. It also
        // empties speed and time left, whatever the locale.
        p->Downloader_Stopped(kIndex);
        EXPECT_EQ(working(LinkField::Status), c.stopped) << c.status;
        EXPECT_EQ(working(LinkField::Speed), "");
        EXPECT_EQ(working(LinkField::TimeLeft), "");
        EXPECT_EQ(r.FieldInt(LinkField::IsDownloading), 0);
    }
    EXPECT_EQ(status(SiteCode::Youtube, 1), "Waiting"); // a stop never moves on
}

TEST_F(TransferEventsTest, UnknownSizeProgressAndStop)
{
    // The kilobyte figure is checked against the locale's own number text, so 1536 bytes reads 1.5
    // in C and 1,5 in German.
    for (const QLocale& l : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
        ScopedLocale loc(l);
        // With percent and time left at -1, Status shows the bytes so far and TimeLeft shows "?".
        // The stop that follows then has no percent to put in its text.
        p->Downloader_Progress(kIndex, -1, 0, 1536, -1, -1);
        EXPECT_EQ(working(LinkField::Status), l.toString(1.5) + " KB so far");
        EXPECT_EQ(working(LinkField::TimeLeft), "?");
        EXPECT_EQ(working(LinkField::Speed), "0 Bytes/S");
        p->Downloader_Stopped(kIndex);
        EXPECT_EQ(working(LinkField::Status), "Stopped");
    }
}

TEST_F(TransferEventsTest, StopBeforeAnyProgressGivesStopped)
{
    // Any status that is not a progress figure, an empty one included, stops as plain "Stopped".
    for (const char* before : {"Connecting...", "Wait 12 Seconds", "Starting...", ""}) {
        row(SiteCode::Youtube, 0).SetField(LinkField::Status, before);
        p->Downloader_Stopped(kIndex);
        EXPECT_EQ(working(LinkField::Status), "Stopped") << before;
    }
}

TEST_F(TransferEventsTest, FileBeginWritesTheSize)
{
    // 1536 bytes is expected as 1.5 KB and 3 GiB as 3 GB, so the units step by 1024.
    p->Downloader_FileBegin(kIndex, 1536);
    EXPECT_EQ(working(LinkField::FileSize), "1.5 KB");
    p->Downloader_FileBegin(kIndex, 3LL * 1024 * 1024 * 1024); // over 2 GiB is a size like any other
    EXPECT_EQ(working(LinkField::FileSize), "3 GB");
}

TEST_F(TransferEventsTest, CompleteAndErrorsEndTheRowAndMoveOn)
{
    struct Case
    {
        std::function<void(DownloadPipeline&)> event;
        const char* status;
    } cases[] = {
        {[](DownloadPipeline& d) { d.Downloader_Complete(kIndex); }, "Complete"},
        {[](DownloadPipeline& d) { d.Downloader_Error(kIndex, "Connection Error"); }, "Connection Error"},
        {[](DownloadPipeline& d) { d.Downloader_Error(kIndex, "connection error"); }, "Error"},
        {[](DownloadPipeline& d) { d.Downloader_Error(kIndex, "Host not found"); }, "Error"},
    };
    for (const Case& c : cases) {
        // Both rows are reset on each pass. Row 0 shows a progress figure as it would
        // mid-transfer, and row 1 waits, so the move-on has a row to start.
        for (int i = 0; i < 2; ++i)
            row(SiteCode::Youtube, i).SetField(LinkField::Status, i == 0 ? "42" : "Waiting");
        LinkCursor r = row(SiteCode::Youtube, 0);
        r.SetField(LinkField::Speed, "1 KB/S");
        r.SetField(LinkField::TimeLeft, "00:00:01");
        r.SetField(LinkField::IsDownloading, 1);
        p->Slot(SiteCode::Youtube).rsSite = r;
        m_statusLog.clear();

        c.event(*p);
        EXPECT_EQ(working(LinkField::Status), c.status);
        EXPECT_EQ(working(LinkField::Speed), "");
        EXPECT_EQ(working(LinkField::TimeLeft), "");
        EXPECT_EQ(r.FieldInt(LinkField::IsDownloading), 0);
        // The next row was started (and, its page missing, given up).
        EXPECT_EQ(statusLog(SiteCode::Youtube, 1), QStringList({"Starting...", "Connection Error"})) << c.status;
    }
}

TEST_F(TransferEventsTest, CompleteOnTheLastRowRunsTheShutdownCheck)
{
    // With shutDown set and the only other row already Complete, completing row 0 leaves nothing
    // to start, which is what leads to the shutdown check.
    window.shutDown = 1;
    row(SiteCode::Youtube, 1).SetField(LinkField::Status, "Complete");
    p->Downloader_Complete(kIndex);
    EXPECT_EQ(working(LinkField::Status), "Complete");
    EXPECT_EQ(powerOff.requests(), 1);
    // The window's call log is read from its second entry on: the list is saved before the
    // power-off is asked for.
    EXPECT_EQ(window.calls.mid(1, 2), QStringList({"save", "poweroff"}));
}

TEST_F(TransferEventsTest, IndexOutOfRangeWritesNothing)
{
    // Each event is sent with indices the pipeline must reject, so none may touch the working row
    // or log a status.
    for (int index : {-1, 8, 9}) {
        p->Downloader_Progress(index, 50, 1, 1, 1, 1);
        p->Downloader_Complete(index);
        p->Downloader_Error(index, "x");
        p->Downloader_Stopped(index);
    }
    EXPECT_EQ(working(LinkField::Status), "Connecting...");
    EXPECT_TRUE(m_statusLog.isEmpty());
}

} // namespace
} // namespace pipelinetest

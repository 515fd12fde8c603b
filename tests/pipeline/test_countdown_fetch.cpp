// The countdown tick and hand-off, the page fetch's endings and the shared time-out.

#include "tests/support/ScopedTimeSpeed.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/ScopedHostMapping.h"

#include "transfer/DownloadAsynch.h"
#include "pipeline/PageText.h"
#include "platform/forms/TimeSource.h"
#include "platform/forms/Timer.h"
#include "platform/net/XMLHTTP.h"

namespace pipelinetest {
namespace {

// Fixture for the RapidShare slot's countdown timer. Every page request to the RapidShare host
// answers with the not-found text, so any row the service moves on to ends as "Not Found".
class CountdownTest : public PipelineTest
{
protected:
    // Two RapidShare rows; the first is counting down with the given wait.
    void SetUp() override
    {
        PipelineTest::SetUp();
        addRows(SiteCode::RapidShare, {"http://rapidshare.com/files/1/a.zip.html", "http://rapidshare.com/files/2/b.zip.html"});
        server.route(kRapidHost, "*", htmlReply("The file could not be found.  Please check the download link."));
    }
    // Puts row 0 into the counting-down state, makes it the slot's working row and starts the
    // slot's timer. The test then either calls tmrRapidShare_Timer itself or lets the sped-up
    // timer fire. linkReady goes into the slot's LinkReady as given.
    void arm(const QString& wait, int intervalMs, bool linkReady = true)
    {
        LinkCursor c = row(SiteCode::RapidShare, 0);
        c.SetField(LinkField::Status, "Wait");
        c.SetField(LinkField::WaitTimeInSec, wait);
        c.SetField(LinkField::IsDownloading, 1);
        c.SetField(LinkField::LocalFilePath, downloads());
        c.SetField(LinkField::LocalFile, "a.zip");
        // The tick reads the working row through this cursor, not through a row index.
        p->Slot(SiteCode::RapidShare).rsSite = c;
        p->Slot(SiteCode::RapidShare).LinkReady = linkReady;
        p->tmrRapidShare()->setInterval(intervalMs);
        p->tmrRapidShare()->setEnabled(true);
    }
};

TEST_F(CountdownTest, OneTickTexts)
{
    // Each case is one tick from a fresh arm. It holds the wait before the tick, the timer
    // interval, the locale in force, and the expected status and remaining seconds afterwards.
    struct Case
    {
        const char* wait;
        int interval;
        QLocale locale;
        const char* status;
        const char* left;
    } cases[] = {
        {"30", 1000, QLocale::c(), "Wait 29 Seconds", "29"},
        {"60", 1000, QLocale::c(), "Wait 59 Seconds", "59"},
        {"61", 1000, QLocale::c(), "Wait 1 Minutes", "60"},
        {"65", 1000, QLocale::c(), "Wait 1.1 Minutes", "64"},
        {"65", 1000, QLocale(QLocale::German, QLocale::Germany), "Wait 1,1 Minutes", "64"},
        {"88", 1000, QLocale::c(), "Wait 1.4 Minutes", "87"}, // 1.45: half to even
        {"94", 1000, QLocale::c(), "Wait 1.6 Minutes", "93"}, // 1.55: half to even
        {"295", 1000, QLocale::c(), "Wait 4.9 Minutes", "294"},
        {"300", 1000, QLocale::c(), "Wait 5 Minutes", "299"},
        {"300", 60000, QLocale::c(), "Wait 4 Minutes", "240"},
        {" 12 ", 1000, QLocale::c(), "Wait 11 Seconds", "11"},
    };
    // A tick takes one interval's worth of seconds off the wait. At 1000 ms it removes 1, and at
    // 60000 ms it removes 60, so 300 becomes 240. Below 60 seconds left, the status counts
    // seconds. From 60 up, it shows minutes to one decimal with the current locale's separator,
    // and a whole number stays bare: 61 leaves 60, which is "1 Minutes"; 65 leaves 64, and 64/60 =
    // 1.07 gives "1.1"; 300 leaves 299, and 4.98 gives "5". Spaces around the wait are ignored.
    for (const Case& c : cases) {
        // The locale holds only for this iteration, so the German case does not carry into later
        // ones.
        ScopedLocale loc(c.locale);
        arm(c.wait, c.interval);
        p->tmrRapidShare_Timer();
        EXPECT_EQ(status(SiteCode::RapidShare, 0), c.status) << c.wait;
        EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::WaitTimeInSec), c.left) << c.wait;
        // A tick that still leaves time keeps the timer running.
        EXPECT_TRUE(p->tmrRapidShare()->Enabled());
    }
    // Switches the timer off so it cannot fire after the test body.
    p->tmrRapidShare()->setEnabled(false);
}

TEST_F(CountdownTest, SpedUpSecondsCountdownEndsInHandOff)
{
    // Time runs 200 times faster, so 64 one-second ticks take about 320 ms.
    forms::ScopedTimeSpeed fast(200);
    row(SiteCode::RapidShare, 1).SetField(LinkField::Status, "Complete"); // nothing to move on to
    arm("65", 1000);
    // The row holds no direct address: the transfer refuses it.
    ASSERT_TRUE(waitStatus(SiteCode::RapidShare, 0, "Error"));
    const QStringList log = statusLog(SiteCode::RapidShare, 0); // repeats folded
    // The 64 entries are the armed "Wait", then "1.1 Minutes" for 64 s, then one "1 Minutes" for
    // 63 down to 60. Next come 59 entries from 59 down to 1 second, then "Connecting..." and
    // "Error". There is no "0 Seconds" entry: the tick that finds 1 second left hands off instead.
    ASSERT_EQ(log.size(), 64) << log.join(" | ").toStdString();
    EXPECT_EQ(log[1], "Wait 1.1 Minutes"); // 64 s
    EXPECT_EQ(log[2], "Wait 1 Minutes");   // 63 s to 60 s
    EXPECT_EQ(log[3], "Wait 59 Seconds");
    EXPECT_EQ(log[61], "Wait 1 Seconds");
    EXPECT_EQ(log[62], "Connecting...");
    EXPECT_EQ(log[63], "Error");
    EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::WaitTimeInSec), "1"); // the hand-off leaves it
    // The hand-off switches the slot's timer off.
    EXPECT_FALSE(p->tmrRapidShare()->Enabled());
}

TEST_F(CountdownTest, SpedUpMinutesCountdownExpiresAtTheFifthTick)
{
    // At 2000 times faster, each 60000 ms tick takes 30 ms.
    forms::ScopedTimeSpeed fast(2000);
    row(SiteCode::RapidShare, 1).SetField(LinkField::Status, "Complete");
    arm("300", 60000);
    ASSERT_TRUE(waitStatus(SiteCode::RapidShare, 0, "Error"));
    // The 300 s wait loses 60 per tick down to 60. The fifth tick, finding 60 left, hands off
    // instead of showing zero.
    EXPECT_EQ(statusLog(SiteCode::RapidShare, 0),
              QStringList({"Wait", "Wait 4 Minutes", "Wait 3 Minutes", "Wait 2 Minutes", "Wait 1 Minutes",
                           "Connecting...", "Error"}));
}

TEST_F(CountdownTest, ZeroWaitHandsOffAtTheFirstTickWithTheAnnouncedSize)
{
    // A 2048-byte file behind the direct address, served by the loopback server.
    server.route(kFileHost, "/f/a.zip", Reply::ok(QByteArray(2048, 'z')));
    arm("0", 1000);
    LinkCursor c = row(SiteCode::RapidShare, 0);
    // The address and size are set after arm but before the tick, which is when they are read.
    c.SetField(LinkField::DirectURL, QStringLiteral("http://%1/f/a.zip").arg(kFileHost));
    // At hand-off "2 KB" becomes 2048 bytes, as the downloader's FileSize shows below.
    c.SetField(LinkField::FileSize, "2 KB");
    p->tmrRapidShare_Timer();

    EXPECT_FALSE(p->tmrRapidShare()->Enabled());
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Connecting...");
    // IsDownloading stays 1 through the hand-off.
    EXPECT_EQ(c.FieldInt(LinkField::IsDownloading), 1);
    DownloadAsynch& d = p->Downloader(0);
    EXPECT_EQ(d.URL(), QStringLiteral("http://%1/f/a.zip").arg(kFileHost));
    // The downloader's target joins the row's folder and file name with a slash.
    EXPECT_EQ(d.LocalFilePath(), downloads() + "/a.zip");
    EXPECT_EQ(d.FileSize(), 2048);
    // The transfer then runs to completion against the loopback file.
    ASSERT_TRUE(waitStatus(SiteCode::RapidShare, 0, "Complete"));
}

TEST_F(CountdownTest, UnknownSizeIsHandedOverAsZero)
{
    arm("0", 1000);
    row(SiteCode::RapidShare, 0).SetField(LinkField::FileSize, "?");
    // A stale size in the downloader, to show that "?" overwrites it with 0 rather than leaving
    // it.
    p->Downloader(0).setFileSize(99);
    p->tmrRapidShare_Timer();
    EXPECT_EQ(p->Downloader(0).FileSize(), 0);
}

TEST_F(CountdownTest, FailedTickEndsTheRowAndMovesOn)
{
    // None of these is a whole number of seconds: letters, a fraction and an empty string.
    for (const char* bad : {"abc", "2.5", ""}) {
        // Reset on each pass so the second row is again there for the service to move on to.
        row(SiteCode::RapidShare, 1).SetField(LinkField::Status, "Waiting");
        arm(bad, 1000);
        p->tmrRapidShare_Timer();
        EXPECT_FALSE(p->tmrRapidShare()->Enabled()) << bad;
        EXPECT_EQ(status(SiteCode::RapidShare, 0), "Error") << bad;
        // A failed tick also resets the remaining wait to "0".
        EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::WaitTimeInSec), "0");
        EXPECT_EQ(status(SiteCode::RapidShare, 1), "Not Found") << bad; // the next row ran
    }
}

TEST_F(CountdownTest, DeletedWorkingRowFailsTheTick)
{
    arm("10", 1000);
    // The slot's cursor now points at a row that no longer exists, and the old second row takes
    // index 0.
    ASSERT_TRUE(row(SiteCode::RapidShare, 0).Delete());
    p->tmrRapidShare_Timer();
    EXPECT_FALSE(p->tmrRapidShare()->Enabled());
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Not Found"); // the former second row
}

TEST_F(CountdownTest, HotFileExpiryActsOnlyInItsPostStep)
{
    // A HotFile row whose countdown has one second left.
    addRows(SiteCode::HotFile, {"http://hotfile.com/dl/1"});
    LinkCursor c = row(SiteCode::HotFile, 0);
    c.SetField(LinkField::Status, "Wait 1 Seconds");
    c.SetField(LinkField::WaitTimeInSec, "1");
    SiteSlot& s = p->Slot(SiteCode::HotFile);
    s.rsSite = c;
    // In step 2 the tick neither changes the status nor starts the countdown timer.
    s.HotFileStep = 2;
    p->tmrHotFile_Timer();
    EXPECT_EQ(status(SiteCode::HotFile, 0), "Wait 1 Seconds");
    EXPECT_FALSE(s.countdown->Enabled());

    // The form post; an empty reply means the file is gone.
    net::TestHostMap::set("hotfile.com", "127.0.0.1", server.port());
    server.route("hotfile.com", "/dl/1", htmlReply(""));
    // In step 1 the tick posts the form.
    s.HotFileStep = 1;
    p->tmrHotFile_Timer();
    EXPECT_EQ(status(SiteCode::HotFile, 0), "Not Found");
    // Exactly one request was made, the post; step 2 made none.
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].method, "POST");
}

// ---------------------------------------------------------------- page fetch

class FetchTest : public PipelineTest
{
protected:
    // The RapidShare and Youtube slots each get one working row marked as downloading, so a fetch
    // for either code has a row to write its ending into. "/quick" answers at once. "/hang" never
    // answers, so only a stop or the time-out can end it.
    void SetUp() override
    {
        PipelineTest::SetUp();
        for (int code : {SiteCode::RapidShare, SiteCode::Youtube}) {
            addRows(code, {QStringLiteral("http://rapidshare.com/files/%1/x.html").arg(code)});
            LinkCursor c = row(code, 0);
            c.SetField(LinkField::Status, "Starting...");
            c.SetField(LinkField::IsDownloading, 1);
            p->Slot(code).rsSite = c;
        }
        server.route(kRapidHost, "/quick", htmlReply("quick page"));
        server.route(kRapidHost, "/hang", hangingReply());
    }
    // Fetches a path on the RapidShare host for the given code's slot with an empty body and
    // returns the outcome. The page text goes to text when one is given, or else to a local
    // string.
    FetchOutcome fetch(int code, const QString& path, QString* text = nullptr)
    {
        net::XMLHTTP request;
        QString page;
        return p->FetchPage(code, request, "GET", QStringLiteral("http://%1%2").arg(kRapidHost, path), QString(),
                            text ? text : &page);
    }
};

TEST_F(FetchTest, StopAndTimeOutOnTheSameTurnCountAsStop)
{
    // Inside the request handler the time-out fires and the stop is set before the fetch's wait
    // checks again, so both are pending at once.
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, p.get(), [this] {
        p->tmrTimeOut_Timer();
        p->Slot(SiteCode::Youtube).StopRequested = true;
    });
    // When both are pending, the stop wins over the expiry.
    EXPECT_EQ(fetch(SiteCode::Youtube, "/hang"), FetchOutcome::Halted);
    EXPECT_EQ(status(SiteCode::Youtube, 0), "Stopped");
    // A stop also resets the row's wait to "0".
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::WaitTimeInSec), "0");
    // The expiry switched the time-out timer off.
    EXPECT_FALSE(p->tmrTimeOut().Enabled());
}

TEST_F(FetchTest, StopOfAnotherServiceDoesNotEndTheWait)
{
    forms::ScopedTimeSpeed fast(100);
    // The stop is set on RapidShare's slot while the fetch runs for Youtube.
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, p.get(),
                     [this] { p->Slot(SiteCode::RapidShare).StopRequested = true; });
    EXPECT_EQ(fetch(SiteCode::Youtube, "/hang"), FetchOutcome::Expired);
    EXPECT_EQ(status(SiteCode::Youtube, 0), "Connection Error");
    // RapidShare's row is untouched, because only its stop flag was set.
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Starting...");
}

TEST_F(FetchTest, TimeOutIsSharedAndNotRestartedByALaterRequest)
{
    // At 50 times faster, the 30 s wait below passes quickly.
    forms::ScopedTimeSpeed fast(50);
    QString text;
    // The first fetch below arms the shared time-out at about this moment.
    const qint64 armed = forms::TimeSource::nowMs();
    EXPECT_EQ(fetch(SiteCode::RapidShare, "/quick", &text), FetchOutcome::Received);
    EXPECT_EQ(text, "quick page");
    EXPECT_TRUE(p->tmrTimeOut().Enabled()); // a fetch never switches it off
    // Lets 30 s of the running time-out pass before the second fetch.
    ASSERT_TRUE(testsupport::waitUntil([&] { return forms::TimeSource::nowMs() - armed >= 30000; }));

    const qint64 began = forms::TimeSource::nowMs();
    EXPECT_EQ(fetch(SiteCode::Youtube, "/hang"), FetchOutcome::Expired);
    const qint64 ended = forms::TimeSource::nowMs();
    // The second fetch ends only once the first fetch's time-out runs out, counted from when that
    // time-out was armed.
    EXPECT_GE(ended - armed, DownloadPipeline::TimeOutMs);
    EXPECT_LT(ended - began, 45000); // what was left of the running 50 s, not a fresh 50 s
    EXPECT_EQ(status(SiteCode::Youtube, 0), "Connection Error");
    EXPECT_EQ(field(SiteCode::Youtube, 0, LinkField::WaitTimeInSec), "0");
    // The expiry ends only the waiting Youtube fetch. The RapidShare row, whose fetch had already
    // finished, keeps its status.
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Starting...");
}

// One expiry ends the innermost of two nested waits; that service's next fetch
// clears the flag and arms a fresh time-out, and the outer wait goes on until it.
TEST_F(FetchTest, NestedWaitsShareTheTimeOutInnermostFirst)
{
    forms::ScopedTimeSpeed fast(100);
    // Both start at the opposite of the expected value, so a handler that never ran fails the
    // checks.
    FetchOutcome inner = FetchOutcome::Received;
    FetchOutcome innerNext = FetchOutcome::Expired;
    qint64 rearmed = 0;
    // Acts only on the first request, the outer RapidShare "/hang". The index check skips the
    // requests made by the nested fetches.
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, p.get(), [&](int index) {
        if (index != 0)
            return;
        // This fetch waits inside the outer fetch's wait, and the first expiry ends it.
        inner = fetch(SiteCode::Youtube, "/hang");
        rearmed = forms::TimeSource::nowMs();
        // Clears the time-out flag and arms a fresh time-out, then gets its reply at once.
        innerNext = fetch(SiteCode::Youtube, "/quick");
    });
    const qint64 began = forms::TimeSource::nowMs();
    EXPECT_EQ(fetch(SiteCode::RapidShare, "/hang"), FetchOutcome::Expired);
    const qint64 ended = forms::TimeSource::nowMs();

    EXPECT_EQ(inner, FetchOutcome::Expired);
    EXPECT_EQ(innerNext, FetchOutcome::Received);
    // The inner fetch lasted a whole time-out.
    EXPECT_GE(rearmed - began, DownloadPipeline::TimeOutMs);
    EXPECT_GE(ended - rearmed, DownloadPipeline::TimeOutMs); // a fresh 50 s, not the first expiry
    // The outer row gets the connection error once the rearmed time-out expires.
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Connection Error");
}

TEST_F(FetchTest, ExpiryWithoutAWaitDoesNotTouchTheNextFetch)
{
    // Arms the time-out with no fetch waiting, then fires it at once.
    p->tmrTimeOut().setEnabled(true);
    p->tmrTimeOut_Timer();
    // With nothing waiting, the expiry only sets TimedOut and switches the timer off.
    EXPECT_TRUE(p->TimedOut);
    EXPECT_FALSE(p->tmrTimeOut().Enabled());
    EXPECT_EQ(fetch(SiteCode::RapidShare, "/quick"), FetchOutcome::Received);
    // The next fetch clears TimedOut rather than ending at once because of it.
    EXPECT_FALSE(p->TimedOut);
}

TEST_F(FetchTest, StatusOtherThan200AndRefusedAddresses)
{
    server.route(kRapidHost, "/missing", htmlReply("gone", 404));
    // A marker value, to show the text is left alone on a bad status.
    QString text = "untouched";
    EXPECT_EQ(fetch(SiteCode::RapidShare, "/missing", &text), FetchOutcome::BadStatus);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Starting..."); // the handler decides

    net::XMLHTTP request;
    QString page;
    // An address that cannot be parsed throws instead of returning an outcome.
    EXPECT_THROW(p->FetchPage(SiteCode::RapidShare, request, "GET", "no address", QString(), &page),
                 PageText::HandlerFailure);
}

TEST_F(FetchTest, BytesWhenAsked)
{
    // The length is given so the embedded NUL and the 0xff byte are kept, making eight bytes.
    const QByteArray gif("GIF89a\0\xff", 8);
    server.route(kRapidHost, "/cap.gif", Reply::ok(gif, "image/gif"));
    net::XMLHTTP request;
    QString text;
    QByteArray bytes;
    // The extra bytes argument receives the raw body exactly as sent.
    EXPECT_EQ(p->FetchPage(SiteCode::MegaUpload, request, "GET", QStringLiteral("http://%1/cap.gif").arg(kRapidHost),
                           QString(), &text, &bytes),
              FetchOutcome::Received);
    EXPECT_EQ(bytes, gif);
}

// GetWaitSeconds reads the number after the first "var c=" in the page. The marker may be in any
// letter case, spaces may surround the number, and a ";" must follow it; otherwise the result is
// 0.
TEST(GetWaitSeconds, Pages)
{
    // Fractions round half to even, so 2.5 gives 2 and 3.5 gives 4. A minus sign is kept, 40000
    // gives 0, and a later "var c=" is ignored.
    struct Case
    {
        const char* page;
        int seconds;
    } cases[] = {
        {"<script>var c=45;</script>", 45}, {"VAR C= 30 ;", 30},  {"var c=45", 0},      {"var c=abc;", 0},
        {"var c=40000;", 0},                {"no countdown", 0},  {"var c=2.5;", 2},    {"var c=3.5;", 4},
        {"var c=-5;", -5},                  {"var c=;", 0},       {"x var c=7; var c=9;", 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DownloadPipeline::GetWaitSeconds(c.page), c.seconds) << c.page;
}

} // namespace
} // namespace pipelinetest

// A RapidShare link end to end: link page, free-download form, countdown,
// transfer, and the service's next row; and every way a row ends early.

#include "tests/support/ScopedTimeSpeed.h"
#include "tests/pipeline/PipelineFixture.h"

#include "platform/forms/TimeSource.h"
#include "platform/forms/Timer.h"

#include <QDir>
#include <QFile>

namespace pipelinetest {
namespace {

// Shared by the folder, early-end, time-out and stop tests: both files are served on the loopback
// server by serveRapidShare, and copies of them are altered per test (announceSize, waitSeconds)
// rather than changing these members.
class RapidShareTest : public PipelineTest
{
protected:
    // The folder test expects this row's log to count down "Wait 3 Seconds", "Wait 2 Seconds",
    // "Wait 1 Seconds", so this file's page must announce a three-second wait.
    const RapidShareFile first{"111", "first.zip", fileContent(3, 'a'), 3};
    const RapidShareFile second{"222", "second-part.rar", fileContent(2, 'k'), 1};
};

// One folder setting: create is copied into window.create, and subFolder matters only when create
// is nonzero, as the expected folder is worked out from both.
struct FolderCase
{
    const char* name;
    int create;
    const char* subFolder;
};

class RapidShareFolders : public RapidShareTest, public ::testing::WithParamInterface<FolderCase>
{
};

// Both rows run through on one start call: the second row is never started by the test, so its
// "Complete" proves the service moved on by itself.
TEST_P(RapidShareFolders, LinkGoesThroughFormAndCountdownToFileThenNextRowStarts)
{
    // Time runs twenty times faster, as the time-out test runs 50 s in half a second at a factor
    // of 100; the three-second countdown then takes about 0.15 s.
    forms::ScopedTimeSpeed fast(20);
    window.create = GetParam().create;
    serveRapidShare(server, first);
    serveRapidShare(server, second);
    addRows(SiteCode::RapidShare, {first.link(), second.link()});

    p->StartDownloadRapidShareLinks(true);
    // Waiting on row 1 also covers row 0, which must finish before row 1 starts; on failure both
    // status logs and the request count are printed.
    ASSERT_TRUE(waitStatus(SiteCode::RapidShare, 1, "Complete", 30000))
        << statusLog(SiteCode::RapidShare, 0).join(" | ").toStdString() << "\n"
        << statusLog(SiteCode::RapidShare, 1).join(" | ").toStdString() << "\n" << server.requestCount();

    // The first row went through every step, in order; the percent texts
    // depend on how the bytes arrive, the last one is 100.
    QStringList log = statusLog(SiteCode::RapidShare, 0);
    const QStringList steps{"Starting...", "Wait 3 Seconds", "Wait 2 Seconds", "Wait 1 Seconds", "Connecting..."};
    // Five fixed steps plus at least one percent text and "Complete": at least 7 entries.
    ASSERT_GE(log.size(), steps.size() + 2) << log.join(" | ").toStdString();
    EXPECT_EQ(log.mid(0, steps.size()), steps);
    EXPECT_EQ(log.mid(log.size() - 2), QStringList({"100", "Complete"}));
    // The range stops before "Complete" and covers every percent text including "100"; e.g. a log
    // of 9 entries checks entries 5, 6 and 7.
    for (const QString& s : log.mid(steps.size(), log.size() - steps.size() - 1)) {
        bool number = false;
        s.toDouble(&number);
        EXPECT_TRUE(number) << s.toStdString();
    }
    // The second one started by itself once the first was complete.
    const QStringList secondLog = statusLog(SiteCode::RapidShare, 1);
    ASSERT_FALSE(secondLog.isEmpty());
    EXPECT_EQ(secondLog.first(), "Starting...");
    EXPECT_EQ(secondLog.last(), "Complete");

    // Link page, form post, file, for each row in turn.
    const auto& reqs = server.requests();
    // Three requests per row, each row's three coming before the next row's: link page, form post,
    // file.
    ASSERT_EQ(reqs.size(), 6);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path(), first.linkPath());
    EXPECT_EQ(reqs[0].host(), kRapidHost);
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].path(), first.formPath());
    // "dl.start=Free" is 13 bytes, which is why the Content-Length header must read "13".
    EXPECT_EQ(reqs[1].body, "dl.start=Free");
    EXPECT_EQ(reqs[1].header("Content-Length"), "13");
    // The file is fetched from the other host, the one named in the free-download page, not from
    // the link page's host.
    EXPECT_EQ(reqs[2].host(), kFileHost);
    EXPECT_EQ(reqs[2].path(), first.filePath());
    EXPECT_EQ(reqs[3].path(), second.linkPath());

    // With create set the files go into the named subfolder of the download folder; with it clear
    // they go straight into the download folder.
    const QString folder = GetParam().create ? downloads() + "/" + GetParam().subFolder : downloads();
    for (int i = 0; i < 2; ++i) {
        const RapidShareFile& f = i == 0 ? first : second;
        EXPECT_EQ(field(SiteCode::RapidShare, i, LinkField::LocalFile), f.name);
        EXPECT_EQ(field(SiteCode::RapidShare, i, LinkField::LocalFilePath), folder);
        EXPECT_EQ(field(SiteCode::RapidShare, i, LinkField::DirectURL),
                  QStringLiteral("http://%1%2").arg(kFileHost, f.filePath()));
        // Whole kilobytes by integer division: a 1500-byte content would show "1 KB".
        EXPECT_EQ(field(SiteCode::RapidShare, i, LinkField::FileSize), QStringLiteral("%1 KB").arg(f.content.size() / 1024));
        EXPECT_EQ(row(SiteCode::RapidShare, i).FieldInt(LinkField::IsDownloading), 0);
        EXPECT_EQ(readFile(folder + "/" + f.name), f.content);
    }
    // Exactly two files, so no partial or extra file is left beside the finished ones.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(p->IsDownloading(SiteCode::RapidShare));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutSubFolder, RapidShareFolders,
                         ::testing::Values(FolderCase{"InTheServicesFolder", 1, "RapidShare Files"},
                                           FolderCase{"InTheDownloadFolder", 0, ""}),
                         CaseName());

// Without an announced size and with no wait, the row still gets its file.
TEST_F(RapidShareTest, FileWithoutAnnouncedSizeStillArrives)
{
    forms::ScopedTimeSpeed fast(20);
    RapidShareFile f = first;
    f.announceSize = false;
    f.waitSeconds = 0;
    serveRapidShare(server, f);
    addRows(SiteCode::RapidShare, {f.link()});
    p->StartDownloadRapidShareLinks(true);
    // Checked right after the start returns: the link page and form were fetched in that call and
    // the countdown began at zero.
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Wait 0 Seconds");
    ASSERT_TRUE(waitStatus(SiteCode::RapidShare, 0, "Complete", 30000));
    EXPECT_EQ(readFile(downloads() + "/" + f.name), f.content);
}

// Each case: how the service answers the first row; what that row ends with.
struct EarlyEnd
{
    const char* name;
    // Sets up the server's replies for the first row; cases that call serveRapidShare and then
    // route the same path again expect the later route to be the one served.
    std::function<void(LoopbackHttpServer&, const RapidShareFile&)> script;
    const char* status;
    const char* errorDesc;
    // Only the case whose countdown hands over an empty address leaves a wait other than "0".
    const char* waitTime = "0";
};

class RapidShareEarlyEnds : public RapidShareTest, public ::testing::WithParamInterface<EarlyEnd>
{
};

TEST_P(RapidShareEarlyEnds, RowEndsAndServiceMovesOn)
{
    forms::ScopedTimeSpeed fast(20);
    // The script runs before the second file is served, so only the first row's replies differ per
    // case.
    GetParam().script(server, first);
    serveRapidShare(server, second);
    addRows(SiteCode::RapidShare, {first.link(), second.link()});

    p->StartDownloadRapidShareLinks(true);
    ASSERT_TRUE(waitStatus(SiteCode::RapidShare, 1, "Complete", 30000)) << status(SiteCode::RapidShare, 1).toStdString();
    EXPECT_EQ(status(SiteCode::RapidShare, 0), GetParam().status);
    EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::WaitTimeInSec), GetParam().waitTime);
    EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::ErrorDesc), GetParam().errorDesc);
    EXPECT_EQ(row(SiteCode::RapidShare, 0).FieldInt(LinkField::IsDownloading), 0);
    // Whatever the reason, an early end leaves no file under the first file's name.
    EXPECT_FALSE(QFile::exists(downloads() + "/" + first.name));
}

// Expected only when the not-found text arrives after the form post; a not-found link page leaves
// the description empty.
const char* const kGoneDesc = "The file could not be found, It may be deleted by the owner or expired.";

INSTANTIATE_TEST_SUITE_P(
    Pages, RapidShareEarlyEnds,
    ::testing::Values(
        EarlyEnd{"NotFoundBeforeForm",
                 [](LoopbackHttpServer& s, const RapidShareFile& f) {
                     // The link page itself says the file is gone, so no form is posted.
                     s.route(kRapidHost, f.linkPath(),
                             htmlReply("<p>The file could not be found.  Please check the download link.</p>"));
                 },
                 "Not Found", ""},
        EarlyEnd{"NotFoundAfterForm",
                 [](LoopbackHttpServer& s, const RapidShareFile& f) {
                     // The link page and form are served normally; only the reply to the form post
                     // is replaced.
                     serveRapidShare(s, f);
                     s.route(kRapidHost, f.formPath(),
                             htmlReply("<h1>Error</h1><p>The file could not be found. Sorry.</p>"));
                 },
                 "Not Found", kGoneDesc},
        EarlyEnd{"PageWithoutForm",
                 [](LoopbackHttpServer& s, const RapidShareFile& f) {
                     // A form is present, but the row still ends as a connection error, as when no
                     // page is fetched at all.
                     s.route(kRapidHost, f.linkPath(), htmlReply("<form id=\"other\" action=\"x\" method=\"post\">"));
                 },
                 "Connection Error", ""},
        EarlyEnd{"FormWithoutMethod",
                 [](LoopbackHttpServer& s, const RapidShareFile& f) {
                     // The same form id as the other form pages, but with no method attribute.
                     s.route(kRapidHost, f.linkPath(), htmlReply("<form id=\"ff\" action=\"http://rapidshare.com/x\">"));
                 },
                 "Connection Error", ""},
        EarlyEnd{"LinkPageStatus500",
                 [](LoopbackHttpServer& s, const RapidShareFile& f) {
                     // The body is the normal link page, but the status 500 ends the row anyway.
                     s.route(kRapidHost, f.linkPath(), htmlReply(f.linkPage(), 500));
                 },
                 "Connection Error", ""},
        EarlyEnd{"FormReplyStatus404",
                 [](LoopbackHttpServer& s, const RapidShareFile& f) {
                     serveRapidShare(s, f);
                     // The normal free-download page with status 404 still ends as a connection
                     // error.
                     s.route(kRapidHost, f.formPath(), htmlReply(f.freePage(), 404));
                 },
                 "Connection Error", ""},
        EarlyEnd{"FormAddressRefused",
                 [](LoopbackHttpServer& s, const RapidShareFile& f) {
                     // A form whose action is a relative path, unlike the absolute address
                     // accepted in the file-name test.
                     s.route(kRapidHost, f.linkPath(), htmlReply("<form id=\"ff\" action=\"/relative\" method=\"post\">"));
                 },
                 "Connection Error", ""},
        EarlyEnd{"PageWithoutDirectAddress",
                 [](LoopbackHttpServer& s, const RapidShareFile& f) {
                     serveRapidShare(s, f);
                     // Only a one-second wait, with no form or direct address on the page.
                     s.route(kRapidHost, f.formPath(), htmlReply("<p>var c=1;</p>"));
                 },
                 // The countdown hands over an empty address, which the transfer refuses;
                 // the hand-off leaves the last wait in place.
                 "Error", "", "1"},
        EarlyEnd{"SizeBeyondAnyByteCount",
                 [](LoopbackHttpServer& s, const RapidShareFile& f) {
                     serveRapidShare(s, f);
                     // Twenty nines of kilobytes is over 10^23 bytes, past a signed 64-bit count
                     // (about 9.2×10^18); unlike the case above, the wait time ends at "0".
                     s.route(kRapidHost, f.formPath(), htmlReply("<font>|99999999999999999999 KB</font> var c=1;"));
                 },
                 "Error", "" }),
    CaseName());

TEST_F(RapidShareTest, TimeOutEndsTheFetchAndMovesOn)
{
    forms::ScopedTimeSpeed fast(100); // the 50 s time-out in half a second
    // The link page never answers, so only the time-out can end this fetch.
    server.route(kRapidHost, first.linkPath(), hangingReply());
    serveRapidShare(server, second);
    addRows(SiteCode::RapidShare, {first.link(), second.link()});

    // Measured on the scaled clock, so the check below compares against the unscaled time-out
    // value.
    const qint64 began = forms::TimeSource::nowMs();
    p->StartDownloadRapidShareLinks(true);
    // The start returns only after the first row's fetch has given up.
    EXPECT_GE(forms::TimeSource::nowMs() - began, DownloadPipeline::TimeOutMs);
    // A time-out ends the row like any other failed fetch, with no wait left behind.
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Connection Error");
    EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::WaitTimeInSec), "0");
    // The second row was started from inside and is counting down by now.
    EXPECT_NE(status(SiteCode::RapidShare, 1), "Waiting");
    // The flag set by the first row's time-out does not linger into the second row.
    EXPECT_TRUE(p->TimedOut == false); // the second row's fetch cleared it
}

TEST_F(RapidShareTest, WaitMinutesPageCountsDownInMinutesThenFetchesAgain)
{
    // Queued replies are used in order: the first link page and the limit page serve the first
    // attempt, the third reply the retry.
    server.enqueue(kRapidHost, first.linkPath(), htmlReply(first.linkPage()));
    server.enqueue(kRapidHost, first.formPath(),
                   htmlReply("<h1>Error</h1> You have reached the limit. Please try again in about 3 minutes."));
    // The second attempt finds the file gone.
    server.enqueue(kRapidHost, first.linkPath(),
                   htmlReply("The file could not be found.  Please check the download link."));
    addRows(SiteCode::RapidShare, {first.link()});

    p->StartDownloadRapidShareLinks(true);
    // "about 3 minutes" becomes a three-minute wait: 3 × 60 = 180 seconds.
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Wait 3 Minutes");
    EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::WaitTimeInSec), "180");
    EXPECT_FALSE(p->Slot(SiteCode::RapidShare).LinkReady);
    EXPECT_TRUE(p->tmrRapidShare()->Enabled());
    // One tick per minute, so the wait time drops by 60 each tick.
    EXPECT_EQ(p->tmrRapidShare()->Interval(), 60000);
    EXPECT_TRUE(p->IsDownloading(SiteCode::RapidShare));

    // The minute ticks (a real minute each on the real clock, so driven here).
    p->tmrRapidShare_Timer();
    p->tmrRapidShare_Timer();
    // Two ticks: 180 − 2 × 60 = 60 seconds left, and nothing has been fetched again yet.
    EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::WaitTimeInSec), "60");
    EXPECT_EQ(server.requestCount(), 2);
    p->tmrRapidShare_Timer(); // expiry: the page step again, not a hand-off
    EXPECT_FALSE(p->tmrRapidShare()->Enabled());
    EXPECT_EQ(statusLog(SiteCode::RapidShare, 0),
              QStringList({"Starting...", "Wait 3 Minutes", "Wait 2 Minutes", "Wait 1 Minutes", "Not Found"}));
    // The expiry fetched the link page once more, the page step rather than the transfer.
    ASSERT_EQ(server.requestCount(), 3);
    EXPECT_EQ(server.requests()[2].path(), first.linkPath());
    EXPECT_FALSE(p->IsDownloading(SiteCode::RapidShare));
}

TEST_F(RapidShareTest, WaitPageWithoutANumberWaitsFiveMinutes)
{
    serveRapidShare(server, first);
    // The limit page names no number, so the five-minute default applies: 300 seconds.
    server.route(kRapidHost, first.formPath(), htmlReply("<h1>Error</h1> try again in a few minutes"));
    addRows(SiteCode::RapidShare, {first.link()});
    p->StartDownloadRapidShareLinks(true);
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Wait 5 Minutes");
    EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::WaitTimeInSec), "300");
    // Stops the service so its minute timer is not left running after the test.
    p->StopRapidShareDownloads();
}

TEST_F(RapidShareTest, StopDuringPageFetchLeavesServiceIdle)
{
    server.route(kRapidHost, first.linkPath(), hangingReply());
    serveRapidShare(server, second);
    addRows(SiteCode::RapidShare, {first.link(), second.link()});
    // Stops the service as soon as the hanging link-page request reaches the server, while the
    // fetch is still waiting.
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, p.get(),
                     [this] { p->StopRapidShareDownloads(); });

    p->StartDownloadRapidShareLinks(true); // returns once the fetch has seen the stop
    EXPECT_EQ(status(SiteCode::RapidShare, 0), "Stopped");
    EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::WaitTimeInSec), "0");
    EXPECT_FALSE(p->IsDownloading(SiteCode::RapidShare));
    // A stopped row does not hand over to the next one, so the second row never starts.
    EXPECT_EQ(status(SiteCode::RapidShare, 1), "Waiting");
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(RapidShareTest, StopDuringCountdownKeepsEarlierFileAndHandsNothingOff)
{
    forms::ScopedTimeSpeed fast(20);
    RapidShareFile slow = second;
    // A 30-second wait keeps the second row counting down long enough to be stopped mid-way.
    slow.waitSeconds = 30;
    serveRapidShare(server, first);
    serveRapidShare(server, slow);
    addRows(SiteCode::RapidShare, {first.link(), slow.link()});

    p->StartDownloadRapidShareLinks(true);
    // Two seconds into the 30-second countdown; the first row's file is complete by then.
    ASSERT_TRUE(testsupport::waitUntil([&] { return status(SiteCode::RapidShare, 1) == "Wait 28 Seconds"; }, 30000));
    p->StopRapidShareDownloads();

    EXPECT_EQ(status(SiteCode::RapidShare, 1), "Stopped");
    EXPECT_FALSE(p->tmrRapidShare()->Enabled());
    EXPECT_FALSE(p->IsDownloading(SiteCode::RapidShare));
    // Any request after this point would mean the stopped countdown still handed over its address.
    const int requests = server.requestCount();
    // Long enough for the countdown to have run out had it gone on.
    testsupport::waitUntil([] { return false; }, 2000);
    EXPECT_EQ(server.requestCount(), requests);
    EXPECT_EQ(status(SiteCode::RapidShare, 1), "Stopped");
    EXPECT_EQ(readFile(downloads() + "/" + first.name), first.content);

    // A later start picks the stopped row again and finishes it.
    p->StartDownloadRapidShareLinks(true);
    // The stopped row is picked again, as the scheduler picks "Stopped" rows, and this time runs
    // to the end.
    ASSERT_TRUE(waitStatus(SiteCode::RapidShare, 1, "Complete", 60000));
    EXPECT_EQ(readFile(downloads() + "/" + slow.name), slow.content);
}

TEST_F(RapidShareTest, FileNamesFromTheLink)
{
    struct Case
    {
        const char* link;
        const char* file;
    } cases[] = {
        {"http://rapidshare.com/files/1/name.zip.html", "name.zip"},
        {"http://rapidshare.com/files/1/Name.ZIP.HTML", "Name.ZIP"},
        {"http://rapidshare.com/files/1/a%3Fb%22c.rar", "a%3Fb%22c.rar"},
        {"http://rapidshare.com/files/1/we:ird*na|me.bin", "weirdname.bin"},
    };
    for (const Case& c : cases) {
        // A fresh list per case, so row 0 is always this case's link.
        newList();
        addRows(SiteCode::RapidShare, {c.link});
        // Makes row 0 the working row directly and parses a page, with no fetch involved.
        p->Slot(SiteCode::RapidShare).rsSite = row(SiteCode::RapidShare, 0);
        p->ParseRapidSharePage("<form name=\"dlf\" action=\"http://rs1.rapidshare.com/x\"> var c=5;");
        // Keeps the countdown the parse just started from firing between cases.
        p->tmrRapidShare()->setEnabled(false);
        EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::LocalFile), c.file) << c.link;
        EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::DirectURL), "http://rs1.rapidshare.com/x");
        EXPECT_EQ(status(SiteCode::RapidShare, 0), "Wait 5 Seconds");
    }
}

// Kilobyte counts above 1024 are shown in MB or GB, and the decimal separator read and written
// follows the current locale.
TEST_F(RapidShareTest, SizeTextFollowsTheLocale)
{
    struct Case
    {
        // Worked sizes: 1500 / 1024 ≈ 1.46 MB; 2097152 KB = 2048 MB = 2 GB; 3145728 KB = 3 GB.
        QLocale locale;
        const char* page;
        const char* size;
    } cases[] = {
        {QLocale::c(), ">|1500 KB<", "1.46 MB"},
        {QLocale::c(), ">|2097152 KB<", "2 GB"}, // 2 GB and more is no failure
        {QLocale::c(), ">|3145728 KB<", "3 GB"},
        {QLocale::c(), ">|1.5 KB<", "1.5 KB"},
        {QLocale(QLocale::German, QLocale::Germany), ">|1,5 KB<", "1,5 KB"},
        {QLocale::c(), ">|many KB<", "?"},
        {QLocale::c(), "no size", "?"},
    };
    addRows(SiteCode::RapidShare, {first.link()});
    for (const Case& c : cases) {
        // Applies the case's locale for this iteration only.
        ScopedLocale loc(c.locale);
        p->Slot(SiteCode::RapidShare).rsSite = row(SiteCode::RapidShare, 0);
        p->ParseRapidSharePage(c.page);
        // An unreadable or missing size shows "?" but does not stop the countdown.
        EXPECT_TRUE(p->tmrRapidShare()->Enabled()) << c.page; // the countdown started
        p->tmrRapidShare()->setEnabled(false);
        EXPECT_EQ(field(SiteCode::RapidShare, 0, LinkField::FileSize), c.size) << c.page;
    }
}

} // namespace
} // namespace pipelinetest

// A 4Shared link through its download page and countdown to the file, the
// repeat of a page without a countdown, and every way a row ends early.

#include "tests/support/ScopedTimeSpeed.h"
#include "tests/pipeline/PipelineFixture.h"

#include "downloadlist/LinkRecognition.h"
#include "platform/forms/Timer.h"
#include "transfer/DownloadAsynch.h"

#include <QDir>

namespace pipelinetest {
namespace {

// Runs 4Shared rows through a loopback server. A "/file" link becomes a "/get" page request with
// no query. The page gives the wait in the element before "seconds..." and the single-quoted
// address before the download text. A one-second countdown follows, and then the file is fetched
// from its own host. Some tests call the page parser directly on set rows. A parameterised suite
// ends the first row early in each way; the second row's invalid link then shows "Not Found",
// which proves the service moved on.
constexpr const char* kPageHost = "www.4shared.com";
constexpr const char* kFileHostName = "dc1.4shared.com";
// The query stays on the file request, while the saved name is cut at "?", giving "movie.avi".
const QByteArray kFileAddress = "http://dc1.4shared.com/download/12345/movie.avi?tsid=20090101-1";
const QByteArray kNotValid = "<p>The file link that you requested is not valid.</p>";

// The download page: the wait in the element before "seconds...", and the
// single-quoted link in front of the download text.
QByteArray downloadPage(const QByteArray& waitElement = "<b>3</b>", const QByteArray& href = kFileAddress)
{
    // Default arguments give a three-second wait and kFileAddress as the link.
    return "<html><body>\n<div class=\"timer\">" + waitElement + " seconds...</div>\n<a href='" + href
        + "' class=\"dbtn\">Click here to download this file</a>\n</body></html>";
}

class FourSharedTest : public PipelineTest
{
protected:
    // The "dirPwd" query is dropped from the page request, so pagePath(n) is the path the server
    // should see.
    static QString link(int n) { return QStringLiteral("http://www.4shared.com/file/%1/ab/f%1.html?dirPwd=x").arg(n); }
    static QString pagePath(int n) { return QStringLiteral("/get/%1/ab/f%1.html").arg(n); }
    // Two rows; the second one's link is not valid, so a service that moved on
    // shows it as "Not Found".
    void addTwoRows()
    {
        server.route(kPageHost, pagePath(2), htmlReply(kNotValid));
        addRows(SiteCode::FourShared, {link(1), link(2)});
    }
    int pageRequests(int n) const
    {
        int count = 0;
        // Counts only requests whose path is page n; each match adds the bool as 1.
        for (const auto& r : server.requests())
            count += r.path() == pagePath(n);
        return count;
    }
    // Points the service's current row at a list row, so a direct parser call writes into that
    // row.
    void useRow(int index) { p->Slot(SiteCode::FourShared).rsSite = row(SiteCode::FourShared, index); }
    forms::Timer& timer() { return *p->Slot(SiteCode::FourShared).countdown; }
};

TEST_F(FourSharedTest, PastedLinkGoesThroughCountdownToCompleteFile)
{
    forms::ScopedTimeSpeed fast(20);
    window.create = 1;
    const QByteArray movie = fileContent(7, 'f');
    server.route(kPageHost, "/get/12345/abcd/movie.html", htmlReply(downloadPage()));
    server.route(kFileHostName, "/download/12345/movie.avi", Reply::ok(movie));
    LinkRecognition recognition;
    // The pasted link must be recognised as exactly one 4Shared row.
    ASSERT_EQ(recognition.ParseLinks("http://www.4shared.com/file/12345/abcd/movie.html?dirPwd=x", false, true), 1);

    p->StartDownload4SharedLinks(true);
    // Start returns once the page is parsed and the countdown is armed, so the status already
    // shows the page's wait.
    EXPECT_EQ(status(SiteCode::FourShared, 0), "Wait 3 Seconds");
    ASSERT_TRUE(waitStatus(SiteCode::FourShared, 0, "Complete"));
    EXPECT_EQ(statusLog(SiteCode::FourShared, 0).mid(0, 5),
              QStringList({"Starting...", "Wait 3 Seconds", "Wait 2 Seconds", "Wait 1 Seconds", "Connecting..."}));

    const QString folder = downloads() + "/4Shared Files";
    EXPECT_EQ(field(SiteCode::FourShared, 0, LinkField::DirectURL), kFileAddress);
    EXPECT_EQ(field(SiteCode::FourShared, 0, LinkField::LocalFilePath), folder);
    EXPECT_EQ(field(SiteCode::FourShared, 0, LinkField::LocalFile), "movie.avi");
    EXPECT_EQ(readFile(folder + "/movie.avi"), movie);
    // The page without the link's query and with "/get" for "/file"; then the file.
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/get/12345/abcd/movie.html");
    EXPECT_EQ(server.requests()[1].host(), kFileHostName);
    // The file request keeps the address's "tsid" query, unlike the page request.
    EXPECT_EQ(server.requests()[1].target, "/download/12345/movie.avi?tsid=20090101-1");
    EXPECT_FALSE(p->IsDownloading(SiteCode::FourShared));
}

TEST_F(FourSharedTest, RequestAddressFromTheLink)
{
    // A catch-all invalid-link reply stops each case after its single page request.
    server.route("*", htmlReply(kNotValid));
    struct Case
    {
        const char* link;
        const char* host;
        const char* target;
    } cases[] = {
        {"http://www.4shared.com/file/1/a/x.html?y=1&z=2", "www.4shared.com", "/get/1/a/x.html"},
        {"http://4SHARED.COM/FILE/2/x.html", "4shared.com", "/get/2/x.html"},
        {"http://www.4shared.com/account/file/3/x.html", "www.4shared.com", "/account/file/3/x.html"},
    };
    for (const Case& c : cases) {
        addRows(SiteCode::FourShared, {c.link});
        server.clearRequests();
        p->StartDownload4SharedLinks(true);
        ASSERT_EQ(server.requestCount(), 1) << c.link;
        EXPECT_EQ(server.requests()[0].host(), c.host);
        EXPECT_EQ(server.requests()[0].target, c.target);
    }
}

// The cases show that a non-numeric wait falls back to 45 seconds and that a name is taken only
// from an address holding both "/" and "?". Addresses lacking either leave the row's "?" name.
TEST_F(FourSharedTest, CountdownAndNameFromThePage)
{
    struct Case
    {
        QByteArray page;
        const char* wait;
        const char* file; // "?": the row's name is left as it was
        const char* address;
    } cases[] = {
        {downloadPage("<span>12</span>"), "12", "movie.avi", kFileAddress},
        {downloadPage("<span>soon</span>"), "45", "movie.avi", kFileAddress},
        {downloadPage("<b>5</b>", "http://dc1.4shared.com/download/1/a.zip"), "5", "?", "http://dc1.4shared.com/download/1/a.zip"},
        {downloadPage("<b>5</b>", "a.zip?tsid=1"), "5", "?", "a.zip?tsid=1"},
        // Markers far into a long page are found like any other.
        {QByteArray(40000, ' ') + downloadPage("<i>9</i>"), "9", "movie.avi", kFileAddress},
    };
    for (const Case& c : cases) {
        // A new list makes each case's row row 0 again.
        newList();
        addRows(SiteCode::FourShared, {link(1)});
        useRow(0);
        EXPECT_TRUE(p->Parse4SharedPage(c.page));
        EXPECT_EQ(status(SiteCode::FourShared, 0), QStringLiteral("Wait %1 Seconds").arg(c.wait));
        EXPECT_EQ(field(SiteCode::FourShared, 0, LinkField::WaitTimeInSec), c.wait);
        EXPECT_EQ(field(SiteCode::FourShared, 0, LinkField::LocalFile), c.file);
        EXPECT_EQ(field(SiteCode::FourShared, 0, LinkField::DirectURL), c.address);
        EXPECT_EQ(field(SiteCode::FourShared, 0, LinkField::LocalFilePath), downloads());
        EXPECT_TRUE(timer().Enabled());
        EXPECT_EQ(timer().Interval(), 1000);
        EXPECT_TRUE(p->Slot(SiteCode::FourShared).LinkReady);
        // The timer is disabled so no tick runs into the next case.
        timer().setEnabled(false);
    }
}

TEST_F(FourSharedTest, PageWithoutCountdownIsAskedForOnceMore)
{
    forms::ScopedTimeSpeed fast(20);
    // The queued page without a countdown answers the first request only; the repeat gets the
    // routed page with a zero wait.
    server.enqueue(kPageHost, pagePath(1), htmlReply("<p>Please wait.</p>"));
    server.route(kPageHost, pagePath(1), htmlReply(downloadPage("<b>0</b>")));
    addRows(SiteCode::FourShared, {link(1)});
    p->StartDownload4SharedLinks(true);
    EXPECT_EQ(pageRequests(1), 2);
    EXPECT_EQ(status(SiteCode::FourShared, 0), "Wait 0 Seconds");
    // A zero wait still leaves the row downloading with its timer armed, so the test stops it by
    // hand.
    EXPECT_TRUE(p->IsDownloading(SiteCode::FourShared));
    p->Stop4SharedDownloads();
}

// Each case: the first row's page, and what that row ends with.
struct EarlyEnd
{
    const char* name;
    QByteArray page;
    int httpStatus;
    const char* status;
    int pageRequests;
    // The test seeds "17", so the default "0" means the end reset the wait.
    const char* waitTime = "0";
    // When set, the page never answers and the row ends by time-out.
    bool hang = false;
};

class FourSharedEarlyEnds : public FourSharedTest, public ::testing::WithParamInterface<EarlyEnd>
{
};

TEST_P(FourSharedEarlyEnds, RowEndsAndServiceMovesOn)
{
    forms::ScopedTimeSpeed fast(100); // a time-out in half a second
    const EarlyEnd& e = GetParam();
    server.route(kPageHost, pagePath(1), e.hang ? hangingReply() : htmlReply(e.page, e.httpStatus));
    addTwoRows();
    // The seeded wait shows whether each end clears the field.
    row(SiteCode::FourShared, 0).SetField(LinkField::WaitTimeInSec, "17");

    // Start returns only after both rows have ended, so the checks below need no waiting.
    p->StartDownload4SharedLinks(true);
    EXPECT_EQ(status(SiteCode::FourShared, 0), e.status);
    EXPECT_EQ(field(SiteCode::FourShared, 0, LinkField::WaitTimeInSec), e.waitTime);
    EXPECT_EQ(pageRequests(1), e.pageRequests);
    EXPECT_EQ(status(SiteCode::FourShared, 1), "Not Found");
    EXPECT_FALSE(p->IsDownloading(SiteCode::FourShared));
    EXPECT_FALSE(timer().Enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Pages, FourSharedEarlyEnds,
    ::testing::Values(EarlyEnd{"NotValid", kNotValid + downloadPage(), 200, "Not Found", 1},
                      EarlyEnd{"NoSecondsTwice", "<p>Please wait.</p>", 200, "Error", 2},
                      EarlyEnd{"SecondsWithoutDotsTwice", "<b>5</b> seconds <a href='x'>Click here to download this file</a>",
                               200, "Error", 2},
                      // The upper-case ending leaves the wait as it was.
                      EarlyEnd{"EmptyLink", downloadPage("<b>3</b>", ""), 200, "ERROR", 1, "17"},
                      EarlyEnd{"NoDownloadText", "<b>3</b> seconds... <a href='x'>Download</a>", 200, "Error", 1},
                      EarlyEnd{"NoQuoteBeforeText", "<b>3</b> seconds... Click here to download this file", 200,
                               "Error", 1},
                      EarlyEnd{"NoElementBeforeSeconds", "3 seconds... <a href='x'>Click here to download this file</a>",
                               200, "Error", 1},
                      EarlyEnd{"Status404", downloadPage(), 404, "Connection Error", 1},
                      EarlyEnd{"TimeOut", {}, 200, "Connection Error", 1, "0", true}),
    CaseName());

TEST_F(FourSharedTest, NameThatClimbsOutOfTheFolderIsRefused)
{
    forms::ScopedTimeSpeed fast(20);
    // The address's last path part is "..", and the file host would answer if it were ever asked.
    server.route(kPageHost, pagePath(1), htmlReply(downloadPage("<b>0</b>", "http://dc1.4shared.com/dl/..?tsid=1")));
    server.route(kFileHostName, "*", Reply::ok("escaped"));
    addTwoRows();
    p->StartDownload4SharedLinks(true);
    EXPECT_EQ(field(SiteCode::FourShared, 0, LinkField::LocalFile), "..");
    ASSERT_TRUE(waitStatus(SiteCode::FourShared, 1, "Not Found"));
    EXPECT_EQ(status(SiteCode::FourShared, 0), "Error");
    // The refused name must stop the row before any request reaches the file host.
    for (const auto& r : server.requests())
        EXPECT_NE(r.host(), kFileHostName);
    // The test's whole temporary folder must hold no files, so nothing was written above
    // downloads().
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
}

TEST_F(FourSharedTest, StopDuringPageFetchLeavesServiceIdle)
{
    server.route(kPageHost, pagePath(1), hangingReply());
    addTwoRows();
    // Stopping from inside the server's request signal hits the service while the page fetch is
    // still pending.
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, p.get(), [this] { p->Stop4SharedDownloads(); });
    p->StartDownload4SharedLinks(true);
    EXPECT_EQ(status(SiteCode::FourShared, 0), "Stopped");
    // The second row is never started and keeps "Waiting".
    EXPECT_EQ(status(SiteCode::FourShared, 1), "Waiting");
    EXPECT_EQ(pageRequests(1), 1);
    EXPECT_FALSE(p->IsDownloading(SiteCode::FourShared));
}

} // namespace
} // namespace pipelinetest

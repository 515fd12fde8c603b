// A DepositFiles link through its form post and countdown to the file, the
// busy service's wait, and every way a row ends early.

#include "tests/support/ScopedTimeSpeed.h"
#include "tests/pipeline/PipelineFixture.h"

#include "downloadlist/LinkRecognition.h"
#include "platform/forms/Timer.h"

#include <QDir>

namespace pipelinetest {
namespace {

// The page host for the links; the file itself comes from kFileServer.
constexpr const char* kPageHost = "depositfiles.com";
constexpr const char* kFileServer = "fileshare5.depositfiles.com";
// kGone and kBusy are the texts that mark a removed file and a service with no free slot.
const QByteArray kGone = "<p>Such file does not exist or it has been removed for infringement of copyrights.</p>";
const QByteArray kBusy = "<p>We are sorry, but all downloading slots for your country are busy.</p>";

// The file name appears both in the title attribute and as bold text.
QByteArray fileNameLine(const QByteArray& name = "holiday.zip")
{
    return "<div class=\"info\">File name: <b title=\"" + name + "\">" + name + "</b></div>\n";
}

// The countdown marker, with the wait in seconds as its span text.
QByteArray waiterLine(const QByteArray& wait = "3")
{
    return "<div>Please wait <span id=\"download_waiter_remain\">" + wait + "</span> seconds</div>\n";
}

// The hidden download block, whose form action is the file's direct address.
QByteArray formLine(const QByteArray& action = "http://fileshare5.depositfiles.com/auth-abc/holiday.zip")
{
    return "<div id=\"download_url\" style=\"display:none\"><form action=\"" + action
        + "\" method=\"get\"><input type=\"submit\" value=\"Download\"></form></div>\n";
}

// A whole page: the name, the waiter, a script wait of 10 that the waiter overrides, and the form.
// Passing an empty waiter leaves only the script wait.
QByteArray downloadPage(const QByteArray& waiter = waiterLine(), const QByteArray& name = fileNameLine(),
                        const QByteArray& form = formLine())
{
    return "<html><body>\n" + name + waiter + "<script>var c=10;</script>\n" + form + "</body></html>";
}

class DepositFilesTest : public PipelineTest
{
protected:
    static QString link(int n) { return QStringLiteral("http://depositfiles.com/en/files/f%1").arg(n); }
    static QString pagePath(int n) { return QStringLiteral("/en/files/f%1").arg(n); }
    // Two rows; the second one's file is gone, so a service that moved on
    // shows it as "Not Found".
    void addTwoRows(const Reply& first)
    {
        server.route(kPageHost, pagePath(1), first);
        server.route(kPageHost, pagePath(2), htmlReply(kGone));
        addRows(SiteCode::DepositFiles, {link(1), link(2)});
    }
    // Makes a row the slot's working row, for tests that call ParseDepositFilesPage directly.
    void useRow(int index) { p->Slot(SiteCode::DepositFiles).rsSite = row(SiteCode::DepositFiles, index); }
    // The slot's countdown timer.
    forms::Timer& timer() { return *p->Slot(SiteCode::DepositFiles).countdown; }
};

TEST_F(DepositFilesTest, PastedLinkGoesThroughFormAndCountdownToCompleteFile)
{
    // Time runs 20 times faster.
    forms::ScopedTimeSpeed fast(20);
    window.create = 1;
    const QByteArray holiday = fileContent(5, 'd');
    server.route(kPageHost, "/en/files/abc123", htmlReply(downloadPage()));
    server.route(kFileServer, "/auth-abc/holiday.zip", Reply::ok(holiday));
    LinkRecognition recognition;
    // Adds the pasted German-language link as one row.
    ASSERT_EQ(recognition.ParseLinks("http://depositfiles.com/de/files/abc123", false, true), 1);

    // The start posts the form and parses the page before it returns, so the first countdown
    // status is already set.
    p->StartDownloadDepositFilesLinks(true);
    EXPECT_EQ(status(SiteCode::DepositFiles, 0), "Wait 3 Seconds");
    ASSERT_TRUE(waitStatus(SiteCode::DepositFiles, 0, "Complete"));
    // Only the first five entries are checked; the transfer's own statuses follow them.
    EXPECT_EQ(statusLog(SiteCode::DepositFiles, 0).mid(0, 5),
              QStringList({"Starting...", "Wait 3 Seconds", "Wait 2 Seconds", "Wait 1 Seconds", "Connecting..."}));

    // A full start saves into a "DepositFiles Files" folder inside the downloads folder.
    const QString folder = downloads() + "/DepositFiles Files";
    EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::DirectURL),
              "http://fileshare5.depositfiles.com/auth-abc/holiday.zip");
    EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::LocalFile), "holiday.zip");
    EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::LocalFilePath), folder);
    EXPECT_EQ(readFile(folder + "/holiday.zip"), holiday);

    // The free-download form posted to the English page, then the file.
    ASSERT_EQ(server.requestCount(), 2);
    const auto& post = server.requests()[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.host(), kPageHost);
    EXPECT_EQ(post.target, "/en/files/abc123");
    // The form body; its 16 characters give the Content-Length.
    EXPECT_EQ(post.body, "gateway_result=1");
    EXPECT_EQ(post.header("Content-Length"), "16");
    EXPECT_EQ(post.header("Content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(server.requests()[1].host(), kFileServer);
    // Once the file is complete the service is idle.
    EXPECT_FALSE(p->IsDownloading(SiteCode::DepositFiles));
}

TEST_F(DepositFilesTest, LanguageFoldersArePostedInEnglish)
{
    // Every page answers with the gone text, so each row ends after its one post.
    server.route("*", htmlReply(kGone));
    struct Case
    {
        const char* link;
        const char* target;
    } cases[] = {
        {"http://depositfiles.com/ru/files/1", "/en/files/1"},
        {"http://depositfiles.com/RU/files/2", "/en/files/2"},
        {"http://depositfiles.com/es/files/3", "/en/files/3"},
        {"http://depositfiles.com/pt/files/4", "/en/files/4"},
        {"http://depositfiles.com/files/5", "/files/5"},
    };
    // Rows from earlier passes have already ended, so each start posts only the new row.
    for (const Case& c : cases) {
        addRows(SiteCode::DepositFiles, {c.link});
        server.clearRequests();
        p->StartDownloadDepositFilesLinks(true);
        ASSERT_EQ(server.requestCount(), 1) << c.link;
        // A two-letter language folder in either case becomes "en"; a path without one is kept as
        // it is.
        EXPECT_EQ(server.requests()[0].target, c.target);
    }
}

TEST_F(DepositFilesTest, CountdownNameAndAddressFromThePage)
{
    // A waiter that is not a number gives 60, and a name without the title attribute gives "?". A
    // name is cleaned of its colon, backslashes and quotes, so `my: \"trip\".zip` becomes "my
    // trip.zip".
    struct Case
    {
        const char* name;
        QByteArray page;
        const char* wait;
        const char* file;
    } cases[] = {
        {"WaiterShown", downloadPage(waiterLine("12")), "12", "holiday.zip"},
        {"WaiterNotANumber", downloadPage(waiterLine("soon")), "60", "holiday.zip"},
        // Without the waiter, the page script's wait; 0 hands over at the first tick.
        {"ScriptWait", downloadPage({}), "10", "holiday.zip"},
        {"NoWaitAtAll", fileNameLine() + formLine(), "0", "holiday.zip"},
        {"NameWithoutTitle", downloadPage(waiterLine(), "<div>File name: holiday.zip</div>"), "3", "?"},
        {"NameCleaned", downloadPage(waiterLine(), fileNameLine("my: \\\"trip\\\".zip")), "3", "my trip.zip"},
        // Markers far into a long page are found like any other.
        {"FarIntoThePage", QByteArray(40000, ' ') + downloadPage(waiterLine("7")), "7", "holiday.zip"},
    };
    // A fresh list for each case keeps row 0 as the case's own row.
    for (const Case& c : cases) {
        newList();
        addRows(SiteCode::DepositFiles, {link(1)});
        useRow(0);
        // Parsing alone sets the status, wait, name and address and starts the countdown.
        p->ParseDepositFilesPage(c.page);
        EXPECT_EQ(status(SiteCode::DepositFiles, 0), QStringLiteral("Wait %1 Seconds").arg(c.wait)) << c.name;
        EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::WaitTimeInSec), c.wait) << c.name;
        EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::LocalFile), c.file) << c.name;
        EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::DirectURL),
                  "http://fileshare5.depositfiles.com/auth-abc/holiday.zip")
            << c.name;
        // Here the row's folder is the downloads folder itself, not the subfolder the full start
        // uses.
        EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::LocalFilePath), downloads());
        EXPECT_TRUE(timer().Enabled()) << c.name;
        // Ordinary waits use one-second ticks.
        EXPECT_EQ(timer().Interval(), 1000);
        // Switched off so the timer does not fire into the next case.
        timer().setEnabled(false);
    }
}

TEST_F(DepositFilesTest, BusyServiceWaitsFiveMinutesThenTheRowEndsInError)
{
    forms::ScopedTimeSpeed fast(600); // a minute's tick in a tenth of a second
    // The two busy texts are the slots message in front of an otherwise valid page, and the
    // already-downloading message on its own.
    for (const QByteArray& busy :
         {kBusy + downloadPage(), QByteArray("Your IP is already downloading a file from our system")}) {
        newList();
        server.clearScript();
        addTwoRows(htmlReply(busy));
        p->StartDownloadDepositFilesLinks(true);
        // A busy service gets a 300 s wait counted in minute ticks.
        EXPECT_EQ(status(SiteCode::DepositFiles, 0), "Wait 5 Minutes");
        EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::WaitTimeInSec), "300");
        EXPECT_EQ(timer().Interval(), 60000);
        // The form is not read while the service is busy.
        EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::DirectURL), "");

        // The service reaching row 1 shows that row 0 has ended.
        ASSERT_TRUE(waitStatus(SiteCode::DepositFiles, 1, "Not Found"));
        // Counted down a minute a tick, then handed over without an address.
        EXPECT_EQ(status(SiteCode::DepositFiles, 0), "Error");
        // The wait falls from 300 to 60 in four ticks; the fifth tick hands off and leaves 60.
        EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::WaitTimeInSec), "60");
        EXPECT_FALSE(p->IsDownloading(SiteCode::DepositFiles));
    }
}

// Each case: the first row's reply, and what that row ends with.
struct EarlyEnd
{
    // name names the generated test; hang replaces the page reply with one that never answers.
    const char* name;
    QByteArray page;
    int httpStatus;
    const char* status;
    bool hang = false;
};

// RowEndsAndServiceMovesOn runs once for each EarlyEnd value.
class DepositFilesEarlyEnds : public DepositFilesTest, public ::testing::WithParamInterface<EarlyEnd>
{
};

TEST_P(DepositFilesEarlyEnds, RowEndsAndServiceMovesOn)
{
    forms::ScopedTimeSpeed fast(100); // a time-out in half a second
    const EarlyEnd& e = GetParam();
    addTwoRows(e.hang ? hangingReply() : htmlReply(e.page, e.httpStatus));
    p->StartDownloadDepositFilesLinks(true);
    EXPECT_EQ(status(SiteCode::DepositFiles, 0), e.status);
    // Every early end resets the wait to "0", stops the countdown and moves on to the next row.
    EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::WaitTimeInSec), "0");
    EXPECT_EQ(status(SiteCode::DepositFiles, 1), "Not Found");
    EXPECT_FALSE(p->IsDownloading(SiteCode::DepositFiles));
    EXPECT_FALSE(timer().Enabled());
}

// The gone text wins over an otherwise complete page. A broken form or waiter ends in "Error", and
// a 404 or a time-out ends in "Connection Error".
INSTANTIATE_TEST_SUITE_P(
    Pages, DepositFilesEarlyEnds,
    ::testing::Values(EarlyEnd{"FileGone", kGone + downloadPage(), 200, "Not Found"},
                      EarlyEnd{"NoDownloadForm", downloadPage(waiterLine(), fileNameLine(), "<form action=\"x\">"), 200,
                               "Error"},
                      EarlyEnd{"FormWithoutAction", downloadPage(waiterLine(), fileNameLine(), "<div id=\"download_url\">"),
                               200, "Error"},
                      EarlyEnd{"WaiterCutShort", downloadPage("download_waiter_remain<"), 200, "Error"},
                      EarlyEnd{"Status404", downloadPage(), 404, "Connection Error"},
                      EarlyEnd{"TimeOut", {}, 200, "Connection Error", true}),
    CaseName());

TEST_F(DepositFilesTest, NameThatClimbsOutOfTheFolderIsRefused)
{
    forms::ScopedTimeSpeed fast(20);
    // A wait of 0 and the name "..", which climbs out of the folder.
    addTwoRows(htmlReply(downloadPage(waiterLine("0"), fileNameLine(".."))));
    // Any request to the file server would be answered, so the checks below would see it.
    server.route(kFileServer, "*", Reply::ok("escaped"));
    p->StartDownloadDepositFilesLinks(true);
    // The name is stored as read, and the row is refused before any file request.
    EXPECT_EQ(field(SiteCode::DepositFiles, 0, LinkField::LocalFile), "..");
    ASSERT_TRUE(waitStatus(SiteCode::DepositFiles, 1, "Not Found"));
    EXPECT_EQ(status(SiteCode::DepositFiles, 0), "Error");
    for (const auto& r : server.requests())
        EXPECT_NE(r.host(), kFileServer);
    // No file appears in m_dir either.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
}

TEST_F(DepositFilesTest, StopDuringThePostLeavesServiceIdle)
{
    addTwoRows(hangingReply());
    // Stops the service from inside the request handler, while the post is still unanswered.
    QObject::connect(&server, &LoopbackHttpServer::requestReceived, p.get(), [this] { p->StopDepositFilesDownloads(); });
    p->StartDownloadDepositFilesLinks(true);
    EXPECT_EQ(status(SiteCode::DepositFiles, 0), "Stopped");
    // After a stop the service does not move on, so the second row keeps "Waiting".
    EXPECT_EQ(status(SiteCode::DepositFiles, 1), "Waiting");
    EXPECT_FALSE(p->IsDownloading(SiteCode::DepositFiles));
}

} // namespace
} // namespace pipelinetest

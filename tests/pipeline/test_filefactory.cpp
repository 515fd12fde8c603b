// FileFactory: the file page's "Download Now" link, the second page's link
// and countdown, the two busy waits, and a pasted link end to end.

#include "tests/pipeline/PipelineFixture.h"
#include "tests/pipeline/ServicePages.h"
#include "tests/support/ScopedTimeSpeed.h"

#include "downloadlist/LinkRecognition.h"
#include "downloadlist/modMain.h"
#include "platform/forms/Timer.h"
#include "transfer/DownloadAsynch.h"

#include <QFile>

namespace pipelinetest {
namespace {

// Drives FileFactory rows through a loopback server. A row's link fetches the file page, the
// "Download Now" link found there fetches a second page, and that page gives the file address and
// a countdown; when the countdown ends, the file is fetched. The tests check the requests the
// server saw, the row's fields and status log, and the saved file. A parameterised suite ends the
// first row early in each known way while the second row still completes. Two busy replies are
// checked: one counted in hand-driven minute ticks, the other by seconds at sped-up time.
constexpr int FF = SiteCode::FileFactory;

class FileFactoryTest : public PipelineTest
{
protected:
    const FileFactoryFile first{"a1b2c3", "report.pdf", fileContent(3, 'f'), 2};
    const FileFactoryFile second{"d4e5f6", "song.mp3", fileContent(2, 'g'), 1};
};

TEST_F(FileFactoryTest, PastedLinkGoesThroughBothPagesAndCountdownToTheFile)
{
    // Timers run twenty times faster, so the two- and one-second countdowns pass in a fraction of
    // a second.
    forms::ScopedTimeSpeed fast(20);
    window.create = 1;
    serveFileFactory(server, first);
    serveFileFactory(server, second);
    // The two links, separated only by a space, must become two rows, and the first row's log must
    // run from "Starting..." through the countdown to "Connecting...".
    ASSERT_NO_FATAL_FAILURE(pasteAndRun(FF, first.link() + " " + second.link(), 2,
                                        {"Starting...", "Wait 2 Seconds", "Wait 1 Seconds", "Connecting..."}));

    const auto& reqs = server.requests();
    // Each row makes three requests: file page, second page, then the file. Indexes 0 to 2
    // therefore belong to the first row.
    ASSERT_EQ(reqs.size(), 6);
    EXPECT_EQ(reqs[0].path(), first.linkPath());
    // The backslash after the host name went out as a slash, as a browser sends it.
    EXPECT_EQ(reqs[1].host(), kFileFactoryWeb);
    // Either target is accepted, because a link that starts with "/" can leave a doubled slash,
    // and it may reach the server as one slash.
    EXPECT_TRUE(reqs[1].target == "/dlf/f/a1b2c3/h/x" || reqs[1].target == "//dlf/f/a1b2c3/h/x") << reqs[1].target.toStdString();
    EXPECT_EQ(reqs[2].host(), kFileFactoryFiles);
    EXPECT_EQ(reqs[2].path(), first.filePath());

    for (const FileFactoryFile* f : {&first, &second}) {
        // Rows keep the paste order, so pointer identity gives the row index: first is row 0 and
        // second is row 1.
        const int i = f == &first ? 0 : 1;
        EXPECT_EQ(field(FF, i, LinkField::DirectURL), f->fileUrl());
        EXPECT_EQ(field(FF, i, LinkField::LocalFile), f->name);
        // Pasted rows save into a "FileFactory Files" subfolder, while rows added with addRows
        // save directly under downloads().
        EXPECT_EQ(readFile(downloads() + "/FileFactory Files/" + f->name), f->content);
    }
}

// Each case: the two pages of the first row; how the row ends, with what wait.
struct FileFactoryEnd
{
    const char* name;
    Reply filePage;
    Reply secondPage;
    const char* status;
    // The test seeds the wait with "7", so "0" means the end cleared the wait and "7" means the
    // end left it as it stood.
    const char* waitTime = "0";
};

class FileFactoryEnds : public FileFactoryTest, public ::testing::WithParamInterface<FileFactoryEnd>
{
};

TEST_P(FileFactoryEnds, RowEndsAndServiceMovesOn)
{
    forms::ScopedTimeSpeed fast(100); // the 50 s time-out in half a second
    const FileFactoryEnd& c = GetParam();
    // Only the first row's two pages come from the case; the second row gets the normal pages so
    // it can finish.
    server.route(kFileFactoryWeb, first.linkPath(), c.filePage);
    server.route(kFileFactoryWeb, first.secondPath(), c.secondPage);
    serveFileFactory(server, second);
    addRows(FF, {first.link(), second.link()});
    // The seeded value lets each case show whether its end reset the wait field.
    row(FF, 0).SetField(LinkField::WaitTimeInSec, "7");

    p->StartDownloadFileFactoryLinks(true);
    // The second row completing proves the service moved on from the first; on failure the first
    // row's status history is printed.
    ASSERT_TRUE(waitStatus(FF, 1, "Complete", 30000)) << statusLog(FF, 0).join(" | ").toStdString();
    EXPECT_EQ(status(FF, 0), c.status);
    EXPECT_EQ(field(FF, 0, LinkField::WaitTimeInSec), c.waitTime);
    EXPECT_EQ(row(FF, 0).FieldInt(LinkField::IsDownloading), 0);
    // No partial file may be left behind for a row that ended early.
    EXPECT_FALSE(QFile::exists(downloads() + "/" + first.name));
}

// Built at namespace scope because the parameter values below are made before any fixture exists;
// only its page texts are used, so its content is empty.
const FileFactoryFile kFile{"a1b2c3", "report.pdf", {}, 2};

// Page status 500 or no answer ends in "Connection Error", and a missing or href-less "Download
// Now" ends in "Not Found". A second page with no link, or one whose "</" closing tags were turned
// into "<", ends in "Error".
INSTANTIATE_TEST_SUITE_P(
    Pages, FileFactoryEnds,
    ::testing::Values(
        // The wait is left as it stood.
        FileFactoryEnd{"NoLongerAvailable",
                       htmlReply("<p>Sorry, this file is no longer available. It may have been deleted by the "
                                 "uploader, or has expired.</p>"),
                       {}, "Not Found", "7"},
        FileFactoryEnd{"NoDownloadNowLink", htmlReply("<a href=\"/x\">Download</a>"), {}, "Not Found"},
        FileFactoryEnd{"DownloadNowWithoutHref", htmlReply("<img src=\"/dn.gif\" alt=\"Download Now\">"), {},
                       "Not Found"},
        FileFactoryEnd{"FilePageStatus500", htmlReply(kFile.filePage(), 500), {}, "Connection Error"},
        FileFactoryEnd{"FilePageNeverAnswers", hangingReply(), {}, "Connection Error"},
        FileFactoryEnd{"SecondPageStatus404", htmlReply(kFile.filePage()), htmlReply(kFile.secondPage(), 404),
                       "Connection Error"},
        FileFactoryEnd{"SecondPageWithoutLink", htmlReply(kFile.filePage()),
                       htmlReply("<span class=\"countdown\">5</span>"), "Error"},
        FileFactoryEnd{"CountdownWithoutEnd", htmlReply(kFile.filePage()),
                       htmlReply(kFile.secondPage().replace("</", "<")), "Error"}),
    CaseName());

TEST_F(FileFactoryTest, NoFreeSlotWaitsFiveMinutesCountedInMinutesThenAsksAgain)
{
    forms::ScopedTimeSpeed fast(20);
    // The queued busy reply answers only the first file-page request. Later requests fall through
    // to the routes that serveFileFactory sets.
    server.enqueue(kFileFactoryWeb, first.linkPath(),
                   htmlReply("Sorry, there are currently no free download slots available on this server."));
    serveFileFactory(server, first);
    addRows(FF, {first.link()});

    p->StartDownloadFileFactoryLinks(true);
    // The busy wait is 300 seconds, shown in minutes and ticked once a minute.
    EXPECT_EQ(status(FF, 0), "Wait 5 Minutes");
    EXPECT_EQ(field(FF, 0, LinkField::WaitTimeInSec), "300");
    EXPECT_FALSE(p->Slot(FF).LinkReady);
    forms::Timer* timer = p->Slot(FF).countdown;
    EXPECT_TRUE(timer->Enabled());
    EXPECT_EQ(timer->Interval(), 60000);

    // The minute ticks (a minute each even sped up, so driven here).
    for (int i = 0; i < 4; ++i)
        p->tmrFileFactory_Timer();
    EXPECT_EQ(server.requestCount(), 1);
    p->tmrFileFactory_Timer(); // expiry: the file page again, not a hand-off
    // The fifth tick fetches the file page and then the second page again, taking the count from 1
    // to 3.
    EXPECT_EQ(server.requestCount(), 3);
    ASSERT_TRUE(waitStatus(FF, 0, "Complete"));
    const QStringList log = statusLog(FF, 0);
    // After the minutes, the log shows the second page's own two-second countdown.
    EXPECT_EQ(log.mid(0, 7), QStringList({"Starting...", "Wait 5 Minutes", "Wait 4 Minutes", "Wait 3 Minutes",
                                          "Wait 2 Minutes", "Wait 1 Minutes", "Wait 2 Seconds"}));
    EXPECT_EQ(readFile(downloads() + "/" + first.name), first.content);
}

TEST_F(FileFactoryTest, TryAgainLaterCountsFiveMinutesBySecondsThenAsksAgain)
{
    forms::ScopedTimeSpeed fast(300); // 300 one-second ticks in one real second
    serveFileFactory(server, first);
    // The busy reply is queued for both targets, because the second-page request may arrive with
    // or without a doubled leading slash.
    for (const QString& path : {first.secondPath(), "/" + first.secondPath()})
        server.enqueue(kFileFactoryWeb, path, htmlReply("<p>Please try again later.</p>"));
    addRows(FF, {first.link()});

    p->StartDownloadFileFactoryLinks(true);
    EXPECT_EQ(status(FF, 0), "Wait 5 Minutes");
    // This wait ticks each second, so the minutes shown are fractional, such as "4.9", and fall to
    // seconds below one minute.
    EXPECT_EQ(p->Slot(FF).countdown->Interval(), 1000);
    EXPECT_FALSE(p->Slot(FF).LinkReady);
    ASSERT_TRUE(waitStatus(FF, 0, "Complete", 30000)) << statusLog(FF, 0).join(" | ").toStdString();
    const QStringList log = statusLog(FF, 0);
    EXPECT_EQ(log.mid(0, 3), QStringList({"Starting...", "Wait 5 Minutes", "Wait 4.9 Minutes"}));
    EXPECT_TRUE(log.contains("Wait 59 Seconds"));
    // After the wait, the service starts again from the file page, not from the second page.
    ASSERT_EQ(server.requestCount(), 5); // file page, second page, file page, second page, file
    EXPECT_EQ(server.requests()[2].path(), first.linkPath());
}

// Calls the second-page parser directly on each page and checks the address, the file name, the
// countdown and the ready flag.
TEST_F(FileFactoryTest, SecondPageGivesAddressNameAndWait)
{
    struct Case
    {
        const char* page;
        const char* heldAddress;
        const char* status;
        const char* directUrl;
        const char* localFile;
    } cases[] = {
        {"<p id=\"downloadLink\"><a href=\"http://dl.filefactory.com/dl/1/a.zip\">x</a> "
         "<span class=\"countdown\">60</span>",
         "", "Wait 60 Seconds", "http://dl.filefactory.com/dl/1/a.zip", "a.zip"},
        {"<p id=\"downloadlink\"><a href=\"http://dl.filefactory.com/dl/1/we:ird*name.zip\">x</a>", "",
         "Wait 30 Seconds", "http://dl.filefactory.com/dl/1/we:ird*name.zip", "weirdname.zip"},
        {"<p id=\"downloadLink\"><a href=\"http://dl/x.zip\">x</a> <b class=\"countdown\">soon</b>", "",
         "Wait 30 Seconds", "http://dl/x.zip", "x.zip"},
        // No "/" in the address: the name comes from the link.
        {"<p id=\"downloadLink\"><a href=\"x.zip\">x</a>", "", "Wait 30 Seconds", "x.zip", "report.pdf"},
        // No link: an address from an earlier attempt still serves.
        {"<p>countdown\">12</p>", "http://dl.filefactory.com/dl/9/old.bin", "Wait 12 Seconds",
         "http://dl.filefactory.com/dl/9/old.bin", "old.bin"},
    };
    for (const Case& c : cases) {
        // The third argument seeds the row's held DirectURL, which matters only when the page has
        // no link.
        freshWorkingRow(FF, first.link(), c.heldAddress);
        p->ParseFileFactoryPage(c.page);
        EXPECT_EQ(status(FF, 0), c.status) << c.page;
        EXPECT_EQ(field(FF, 0, LinkField::DirectURL), c.directUrl) << c.page;
        EXPECT_EQ(field(FF, 0, LinkField::LocalFile), c.localFile) << c.page;
        // Directly parsed rows get downloads() itself as their folder, with no service subfolder.
        EXPECT_EQ(field(FF, 0, LinkField::LocalFilePath), downloads());
        EXPECT_TRUE(p->Slot(FF).LinkReady);
        EXPECT_TRUE(p->Slot(FF).countdown->Enabled());
        // The armed countdown is disabled so it cannot fire into the next case's row.
        p->Slot(FF).countdown->setEnabled(false);
    }
}

// A "Download Now" link in the file page becomes a request on the web host: backslashes become
// slashes and a leading slash is added where one is missing.
TEST_F(FileFactoryTest, DownloadNowLinkIsAskedForAfterABackslash)
{
    struct Case
    {
        const char* linkText;
        const char* target;
    } cases[] = {
        {"/dlf/f/1/h/x", "//dlf/f/1/h/x"}, // or with the doubled slash sent as one
        {"dlf/f/2/h/x", "/dlf/f/2/h/x"},
        {"dlf\\f\\3?k=a", "/dlf/f/3?k=a"},
    };
    for (const Case& c : cases) {
        freshWorkingRow(FF, first.link());
        server.clearRequests();
        server.route(kFileFactoryWeb, first.linkPath(),
                     htmlReply(QByteArray("<a href=\"") + c.linkText + "\"><img alt=\"Download Now\"></a>"));
        // Every other request gets "try again later", so each run stops at the five-minute wait
        // after exactly two requests.
        server.setHandler([](const LoopbackHttpServer::Request&) { return htmlReply("Please try again later"); });
        p->StartDownloadFileFactoryLinks(true);
        ASSERT_EQ(server.requestCount(), 2) << c.linkText;
        QByteArray target = server.requests()[1].target;
        // An exact match is required unless the expected target has a doubled slash. For example,
        // expected "//dlf/f/1/h/x" also accepts a received "/dlf/f/1/h/x" with "/" put in front.
        if (target.startsWith("/") && !QByteArray(c.target).startsWith("//"))
            EXPECT_EQ(target, c.target) << c.linkText;
        else
            EXPECT_TRUE(target == c.target || "/" + target == c.target) << target.toStdString();
        EXPECT_EQ(server.requests()[1].host(), kFileFactoryWeb);
        EXPECT_EQ(status(FF, 0), "Wait 5 Minutes");
        // Stopping clears the waiting countdown before the next case starts.
        p->StopFileFactoryDownloads();
    }
}

TEST_F(FileFactoryTest, MarkersFarIntoALongFilePageAreFound)
{
    forms::ScopedTimeSpeed fast(20);
    serveFileFactory(server, first);
    server.route(kFileFactoryWeb, first.linkPath(),
                 htmlReply(QByteArray(70000, ' ') + first.filePage() + QByteArray(1000, ' ')));
    addRows(FF, {first.link()});
    p->StartDownloadFileFactoryLinks(true);
    ASSERT_TRUE(waitStatus(FF, 0, "Complete"));
    EXPECT_EQ(readFile(downloads() + "/" + first.name), first.content);
}

} // namespace
} // namespace pipelinetest

// HotFile: the file page's hidden form and wait, the post after the
// countdown, its reply, and a pasted link end to end.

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

// Runs HotFile rows through a loopback server. A GET of the file page gives the hidden inputs of
// form "f", read up to "<tr>" and joined into a URL-encoded body, and a wait in milliseconds after
// "timerend=d.getTime()+", which falls back to 30 seconds. After the countdown, the body is POSTed
// to the same path. The reply's link before class "click_download" gives the file address, and the
// file is fetched from the file host. HotFileStep is 1 while the post is pending and 2 once an
// address is found.
constexpr int HF = SiteCode::HotFile;

class HotFileTest : public PipelineTest
{
protected:
    const HotFileFile first{"101", "first.zip", fileContent(3, 'h'), 2000};
    const HotFileFile second{"202", "second.rar", fileContent(2, 'i'), 1000};
};

TEST_F(HotFileTest, PastedLinkGoesThroughFormCountdownAndPostToTheFile)
{
    forms::ScopedTimeSpeed fast(20);
    window.create = 1;
    serveHotFile(server, first);
    serveHotFile(server, second);
    // The links are separated by a CRLF, unlike the space used for FileFactory.
    ASSERT_NO_FATAL_FAILURE(pasteAndRun(HF, first.link() + "\r\n" + second.link(), 2,
                                        {"Starting...", "Wait 2 Seconds", "Wait 1 Seconds", "Connecting..."}));

    const auto& reqs = server.requests();
    // Each row makes three requests: GET page, POST form, then the file. Index 4 is therefore the
    // second row's POST.
    ASSERT_EQ(reqs.size(), 6);
    EXPECT_EQ(reqs[0].method, "GET");
    EXPECT_EQ(reqs[0].path(), first.linkPath());
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[1].path(), first.linkPath());
    EXPECT_EQ(reqs[1].body, first.formBody());
    // The POST carries an exact length and a form content type along with the collected body.
    EXPECT_EQ(reqs[1].header("Content-Length"), QByteArray::number(first.formBody().size()));
    EXPECT_EQ(reqs[1].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(reqs[2].host(), kHotFileFiles);
    EXPECT_EQ(reqs[2].path(), first.filePath());
    EXPECT_EQ(reqs[4].body, second.formBody());

    for (const HotFileFile* f : {&first, &second}) {
        const int i = f == &first ? 0 : 1;
        EXPECT_EQ(field(HF, i, LinkField::DirectURL), f->fileUrl());
        EXPECT_EQ(field(HF, i, LinkField::LocalFile), f->name);
        EXPECT_EQ(readFile(downloads() + "/HotFile Files/" + f->name), f->content);
    }
    EXPECT_FALSE(p->IsDownloading(HF));
}

// Each case: the file page and the post's reply for the first row; how it ends.
struct HotFileEnd
{
    const char* name;
    Reply filePage;
    Reply postReply;
    const char* status;
};

class HotFileEnds : public HotFileTest, public ::testing::WithParamInterface<HotFileEnd>
{
};

TEST_P(HotFileEnds, RowEndsAndServiceMovesOn)
{
    forms::ScopedTimeSpeed fast(100); // the 50 s time-out in half a second
    const HotFileEnd& c = GetParam();
    // The queue is consumed in order: the first GET gets filePage and the following POST gets
    // postReply. Later requests fall to serveHotFile's routes.
    server.enqueue(kHotFileWeb, first.linkPath(), c.filePage);
    server.enqueue(kHotFileWeb, first.linkPath(), c.postReply);
    serveHotFile(server, second);
    addRows(HF, {first.link(), second.link()});

    p->StartDownloadHotFileLinks(true);
    ASSERT_TRUE(waitStatus(HF, 1, "Complete", 30000)) << statusLog(HF, 0).join(" | ").toStdString();
    EXPECT_EQ(status(HF, 0), c.status) << statusLog(HF, 0).join(" | ").toStdString();
    // Every listed end resets the row's wait field to "0".
    EXPECT_EQ(field(HF, 0, LinkField::WaitTimeInSec), "0");
    EXPECT_EQ(row(HF, 0).FieldInt(LinkField::IsDownloading), 0);
    EXPECT_FALSE(QFile::exists(downloads() + "/" + first.name));
}

// Made at namespace scope for the parameter values; only its page texts are used.
const HotFileFile kFile{"101", "first.zip", {}, 1000};

INSTANTIATE_TEST_SUITE_P(
    Pages, HotFileEnds,
    ::testing::Values(
        HotFileEnd{"FilePageWithoutForm", htmlReply("<p>File not found</p><tr>"), {}, "Not Found"},
        HotFileEnd{"FormWithoutRow", htmlReply("<form name=f>\n<input type=hidden name=a value=1>"), {}, "Not Found"},
        // A form text of negative length.
        HotFileEnd{"FormEndsTooSoon", htmlReply("<form name=f><tr>"), {}, "Connection Error"},
        HotFileEnd{"FilePageStatus404", htmlReply(kFile.filePage(), 404), {}, "Connection Error"},
        HotFileEnd{"EmptyPostReply", htmlReply(kFile.filePage()), htmlReply(""), "Not Found"},
        HotFileEnd{"PostStatus500", htmlReply(kFile.filePage()), htmlReply(kFile.postReply(), 500), "Connection Error"},
        HotFileEnd{"PostNeverAnswered", htmlReply(kFile.filePage()), hangingReply(), "Connection Error"},
        HotFileEnd{"ReplyWithoutLink", htmlReply(kFile.filePage()), htmlReply("<p>Please wait</p>"), "Error"},
        // A marker without a link before it would leave the service busy with nothing to carry it on.
        HotFileEnd{"MarkerWithoutLink", htmlReply(kFile.filePage()),
                   htmlReply("<b>see</b> <span class=\"click_download\">x</span>"), "Error"}),
    CaseName());

TEST_F(HotFileTest, FormBodyAndWaitFromTheFilePage)
{
    struct Case
    {
        QByteArray page;
        const char* body;
        const char* status;
    } cases[] = {
        {"<form name=f>\n<input type=hidden name=a value=1><input type=hidden name=b value=2>\n<tr>", "a=1&b=2",
         "Wait 30 Seconds"},
        // A line break in front of the first field is a field of its own.
        {"<form name=f>\n\n<input type=hidden name=a value=1><input type=hidden name=b value=2>\n<tr>", "&a=1&b=2",
         "Wait 30 Seconds"},
        {"<form name=f>\n<INPUT TYPE=HIDDEN NAME=act VALUE=go>\r\n<input type=hidden name=k value=v>\n<tr>"
         " timerend=d.getTime()+45000;",
         "act=go&k=v", "Wait 45 Seconds"},
        {"<form name=f>\n<input type=hidden name=a value=1>\n<tr> timerend=d.getTime()+1500;", "a=1", "Wait 1.5 Seconds"},
        {"<form name=f>\n<input type=hidden name=a value=1>\n<tr> timerend=d.getTime()+soon;", "a=1", "Wait 30 Seconds"},
        {"<form name=f>\n<input type=hidden name=a value=1>\n<tr> timerend=d.getTime()+5000", "a=1", "Wait 30 Seconds"},
        // Far into a long page.
        {QByteArray(40000, ' ') + "<form name=f>\n<input type=hidden name=a value=1>\n<tr>"
             + QByteArray(40000, ' ') + "timerend=d.getTime()+8000;",
         "a=1", "Wait 8 Seconds"},
    };
    for (const Case& c : cases) {
        freshWorkingRow(HF, first.link());
        server.route(kHotFileWeb, first.linkPath(), htmlReply(c.page));
        // Each case's row stops at the armed countdown, before any POST.
        p->StartDownloadHotFileLinks(true); // returns with the countdown armed
        EXPECT_EQ(status(HF, 0), c.status) << c.page.right(80).toStdString();
        // "Wait 45 Seconds" drops its first 5 characters and last 8 (" Seconds") to leave "45",
        // the value the wait field must hold.
        EXPECT_EQ(field(HF, 0, LinkField::WaitTimeInSec), QString(c.status).mid(5).chopped(8));
        EXPECT_EQ(p->Slot(HF).HotFileFormData, c.body) << c.page.right(80).toStdString();
        EXPECT_EQ(p->Slot(HF).HotFileStep, 1);
        EXPECT_TRUE(p->Slot(HF).countdown->Enabled());
        EXPECT_EQ(p->Slot(HF).countdown->Interval(), 1000);
        // Stopping disarms the countdown before the next case reuses the row.
        p->StopHotFileDownloads();
    }
}

TEST_F(HotFileTest, NoSlotFreePostsTheSameFormAgainAfterFiveMinutes)
{
    forms::ScopedTimeSpeed fast(300); // 300 one-second ticks in one real second
    // Three queued replies cover, in order, the file page, the busy answer to the first POST and
    // the real reply to the second POST.
    server.enqueue(kHotFileWeb, first.linkPath(), htmlReply(first.filePage()));
    server.enqueue(kHotFileWeb, first.linkPath(), htmlReply("<a class=disabled>All slots are taken</a>"));
    server.enqueue(kHotFileWeb, first.linkPath(), htmlReply(first.postReply()));
    server.route(kHotFileFiles, first.filePath(), Reply::ok(first.content));
    addRows(HF, {first.link()});

    p->StartDownloadHotFileLinks(true);
    ASSERT_TRUE(waitStatus(HF, 0, "Complete", 30000)) << statusLog(HF, 0).join(" | ").toStdString();
    // The busy reply leaves the last countdown text until the five minutes start ticking.
    const QStringList log = statusLog(HF, 0);
    const int busy = int(log.indexOf("Wait 1 Seconds"));
    ASSERT_GE(busy, 0);
    ASSERT_GT(log.size(), busy + 2);
    EXPECT_EQ(log[busy + 1], "Wait 5 Minutes");
    EXPECT_EQ(log[busy + 2], "Wait 4.9 Minutes");
    const auto& reqs = server.requests();
    // The requests are GET, POST, a second POST after the five minutes, and then the file; the
    // file page is not fetched again.
    ASSERT_EQ(reqs.size(), 4);
    EXPECT_EQ(reqs[1].method, "POST");
    EXPECT_EQ(reqs[2].method, "POST");
    // The second POST resends the same form body, with no new page fetch.
    EXPECT_EQ(reqs[2].body, reqs[1].body);
    EXPECT_EQ(readFile(downloads() + "/" + first.name), first.content);
}

TEST_F(HotFileTest, PostReplyGivesAddressAndName)
{
    struct Case
    {
        const char* reply;
        const char* heldAddress; // the row's address before the reply
        const char* status;
        const char* directUrl;
        const char* localFile;
        // The cases show that the name keeps percent-escapes as sent and that a blank address is
        // an "Error" with the name left "?". With neither marker the row's held address is used
        // and the step stays 1.
        int step;
    } cases[] = {
        {"<a href=\"http://s1.hotfile.com/get/1/f.zip\" class=\"click_download\">", "", "Connecting...",
         "http://s1.hotfile.com/get/1/f.zip", "f.zip", 2},
        {"<a href=\"http://s1.hotfile.com/get/1/a%20b.zip\"\nclass=\"click_download\">", "", "Connecting...",
         "http://s1.hotfile.com/get/1/a%20b.zip", "a%20b.zip", 2},
        // No "/" in the address: the name comes from the link.
        {"<a href=\"noslash\" class=\"click_download\">", "", "Connecting...", "noslash", "first.zip.html", 2},
        {"<a href=\" \" class=\"click_download\">", "", "Error", " ", "?", 2},
        // Neither marker: an address the row holds is used.
        {"<p>nothing here</p>", "http://s1.hotfile.com/get/9/old.bin", "Connecting...",
         "http://s1.hotfile.com/get/9/old.bin", "old.bin", 1},
        {"<p>nothing here</p>", "", "Error", "", "?", 1},
    };
    int i = 0;
    for (const Case& c : cases) {
        // A row of its own for each case, its link ending like the first file's.
        addRows(HF, {QStringLiteral("http://hotfile.com/dl/%1/x/first.zip.html").arg(i)});
        row(HF, i).SetField(LinkField::DirectURL, c.heldAddress);
        // The slot is set as if the form had already been posted, so the parser treats the text as
        // the post reply.
        p->Slot(HF).rsSite = row(HF, i);
        p->Slot(HF).HotFileStep = 1;
        p->ParseHotFilePage(c.reply);
        // What the handler wrote (a transfer may have gone on from there).
        EXPECT_EQ(statusLog(HF, i).value(0), c.status) << c.reply;
        EXPECT_EQ(field(HF, i, LinkField::DirectURL), c.directUrl) << c.reply;
        EXPECT_EQ(field(HF, i, LinkField::LocalFile), c.localFile) << c.reply;
        EXPECT_EQ(p->Slot(HF).HotFileStep, c.step) << c.reply;
        if (QString(c.status) == "Connecting...") {
            EXPECT_EQ(p->Downloader(HF - 1).URL(), c.directUrl);
            EXPECT_EQ(p->Downloader(HF - 1).LocalFilePath(), downloads() + "/" + c.localFile);
        }
        // The started transfer is stopped so it cannot run into the next case.
        p->Downloader(HF - 1).StopDownload();
        row(HF, i).SetField(LinkField::Status, "Complete"); // never picked again
        ++i;
    }
}

} // namespace
} // namespace pipelinetest

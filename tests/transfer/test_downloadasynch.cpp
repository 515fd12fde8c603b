/*
 * Tests DownloadAsynch end to end against a loopback HTTP server. The test host names map to that
 * server, message boxes are scripted, and a scoped clock speed-up (100 in most tests, so 300 ms
 * stand for 30 s) shortens watchdog waits. The Transfer fixture records every signal as a string
 * in events, stores each Progress step in progress and counts end events in ends. Tests call
 * start, then wait with waitEnds for the running total of ends. onEnd runs inside Complete and
 * Error, never Stopped, so a test can start a new transfer from inside an end event.
 * BadReplyTransfer runs a shared table of bad replies under three delivery modes.
 */
#include "tests/support/BadReplies.h"
#include "tests/support/ScopedHostMapping.h"
#include "tests/support/ScriptedMsgBox.h"
#include "tests/support/ScopedTimeSpeed.h"
#include "transfer/DownloadAsynch.h"

#include "platform/net/HostMap.h"
#include "tests/support/LoopbackHttpServer.h"
#include "platform/forms/MsgBox.h"
#include "platform/forms/TimeSource.h"
#include "tests/support/WaitUntil.h"
#include "platform/net/Winsock.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using testsupport::LoopbackHttpServer;
using testsupport::waitUntil;
using Reply = LoopbackHttpServer::Reply;

namespace {

// One Progress emission. endsBefore tells the steps of a transfer started from an end event apart
// from those of the transfer that ended.
struct ProgressCall
{
    double percent;
    qint64 speed;
    qint64 downloaded;
    qint64 remain;
    double secondsLeft;
    int endsBefore; // end events raised before this step
};

// A file that cannot be opened reads as "<missing>". That way an absent file never equals an
// expected content, not even an empty one.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A reply whose head is given whole and whose connection stays open after it.
Reply rawOpen(const QByteArray& bytes)
{
    Reply r = Reply::rawBytes(bytes);
    // With the connection left open, the transfer cannot end because the server hung up. It must
    // end by reaching its size or by the watchdog.
    r.closeAfterReply = false;
    return r;
}

class Transfer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.listen());
        // Every host the tests use resolves to the one loopback server, so routes and queues
        // decide the reply, not the host.
        for (const char* host : {"files.example", "mirror.example", "rapidshare.com", "youtube.com", "other.example"})
            net::TestHostMap::set(host, "127.0.0.1", server.port());
        // Where a kept "www." would go: nowhere, and never to a resolver.
        net::TestHostMap::set("www.mirror.example", "127.0.0.1", LoopbackHttpServer::closedPort());

        QObject::connect(&dl, &DownloadAsynch::FileBegin, [this](qint64 size) {
            events << QStringLiteral("FileBegin %1").arg(size);
        });
        QObject::connect(&dl, &DownloadAsynch::Progress,
                         [this](double pct, qint64 speed, qint64 done, qint64 remain, double left) {
                             events << QStringLiteral("Progress");
                             // ends is captured at emission time. A step raised inside or after an
                             // end handler therefore carries the higher count.
                             progress.append({pct, speed, done, remain, left, ends});
                         });
        // Complete and Error both count as ends and run onEnd. Stopped, below, counts but never
        // runs it.
        QObject::connect(&dl, &DownloadAsynch::Complete, [this] {
            events << QStringLiteral("Complete");
            ++ends;
            if (onEnd)
                onEnd();
        });
        QObject::connect(&dl, &DownloadAsynch::Error, [this](const QString& desc) {
            events << QStringLiteral("Error ") + desc;
            ++ends;
            if (onEnd)
                onEnd();
        });
        QObject::connect(&dl, &DownloadAsynch::Stopped, [this] {
            events << QStringLiteral("Stopped");
            ++ends;
        });
    }

    // Clears the host mappings, including extra ones that tests add, so none carry into the next
    // test.
    void TearDown() override { net::TestHostMap::clear(); }

    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }

    // Every transfer started here announces size 0, so the size the tests see comes from the
    // reply.
    void start(const QString& url, const QString& file, qint64 size = 0)
    {
        dl.setURL(url);
        dl.setLocalFilePath(path(file));
        dl.setFileSize(size);
        dl.StartDownload(0);
    }

    // ends is never reset, not even when events is cleared. n is therefore a running total, and
    // the third transfer of a test waits for 3.
    bool waitEnds(int n, int timeoutMs = 30000)
    {
        return waitUntil([&] { return ends >= n; }, timeoutMs);
    }

    // Events other than Progress, in order.
    QStringList milestones() const
    {
        QStringList out;
        for (const QString& e : events)
            if (e != QLatin1String("Progress"))
                out << e;
        return out;
    }

    QTemporaryDir dir;
    LoopbackHttpServer server;
    DownloadAsynch dl;
    // Captures message boxes instead of showing them. shown() lists each prompt and title in
    // order.
    forms::ScriptedMsgBox boxes;
    QStringList events;
    QList<ProgressCall> progress;
    int ends = 0;
    // Set by a test to react inside an end event. Cleared again so later ends in the same test do
    // nothing.
    std::function<void()> onEnd;
};

// With a lower-case scheme, an upper-case scheme or no scheme at all, the request is the same four
// lines and nothing more.
TEST_F(Transfer, SendsExactlyTheFourRequestLinesWithOrWithoutScheme)
{
    server.route("/dir/f.zip", Reply::ok("x"));
    const QString addresses[] = {"http://files.example/dir/f.zip", "files.example/dir/f.zip",
                                 "HTTP://files.example/dir/f.zip"};
    int n = 0;
    for (const QString& address : addresses) {
        SCOPED_TRACE(address.toStdString());
        // A new file name for each address, because a non-empty file is never overwritten and a
        // repeated name would change the path.
        start(address, QStringLiteral("f%1.zip").arg(n));
        ASSERT_TRUE(waitEnds(++n));
        ASSERT_EQ(server.requestCount(), n);
        EXPECT_EQ(server.requests().last().raw,
                  QByteArray("GET /dir/f.zip HTTP/1.1\r\nHost: files.example\r\nAccept: */*\r\n\r\n"));
        EXPECT_EQ(events.last(), "Complete");
    }
}

TEST_F(Transfer, ControlCharactersNeverReachTheRequest)
{
    // In the path they are sent percent-encoded; other bytes stay as given.
    server.setHandler([](const LoopbackHttpServer::Request&) { return Reply::ok("x"); });
    // The path holds a space, a tab, CR LF, DEL, the UTF-8 bytes of ä and a literal %41.
    start(QString::fromUtf8("files.example/a b\tc\r\nX-Injected: 1\x7f/\xc3\xa4%41"), "ctl.bin");
    ASSERT_TRUE(waitEnds(1));
    ASSERT_EQ(server.requestCount(), 1);
    // Only the control bytes and the space are encoded (%20, %09, %0D%0A, %7F). The UTF-8 bytes
    // and %41 are sent as given.
    EXPECT_EQ(server.requests()[0].raw,
              QByteArray("GET /a%20b%09c%0D%0AX-Injected:%201%7F/\xc3\xa4%41 HTTP/1.1\r\nHost: files.example\r\n"
                         "Accept: */*\r\n\r\n"));
    EXPECT_EQ(events.last(), "Complete");

    // In the host they fail the start, before any connection.
    for (const QString& address : {QStringLiteral("files.example\r\nX: 1/a"), QStringLiteral("files example/a"),
                                   QStringLiteral("files.example\t/a")}) {
        SCOPED_TRACE(address.toStdString());
        events.clear();
        start(address, "ctl2.bin");
        // No waiting before this check: a bad host raises its Error inside the start call itself.
        ASSERT_EQ(events.size(), 1);
        EXPECT_TRUE(events[0].startsWith("Error Invalid address")) << events[0].toStdString();
        // The CR LF from the address must not reach the description.
        EXPECT_FALSE(events[0].contains(u'\n'));
    }
    // One connection in all, the first request's; none of the bad hosts connected.
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(Transfer, SuccessReportsSizeProgressAndCompleteAndKeepsTheHeadOutOfTheFile)
{
    const QByteArray body(100, 'b');
    struct Case
    {
        const char* name;
        QByteArray head;
    };
    const Case cases[] = {
        {"length before type", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nContent-Type: application/zip\r\n\r\n"},
        {"length as last line", "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 100\r\n\r\n"},
        {"small letters", "http/1.1 200 ok\r\ncontent-type: x\r\ncontent-length: 100\r\n\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        progress.clear();
        // The body fills Content-Length exactly and the connection stays open, so Complete comes
        // from reaching 100 bytes.
        server.enqueue("/a.bin", rawOpen(c.head + body));
        const QString file = QStringLiteral("a%1.bin").arg(n);
        start("files.example/a.bin", file);
        ASSERT_TRUE(waitEnds(++n));
        EXPECT_EQ(milestones(), (QStringList{"FileBegin 100", "Complete"}));
        ASSERT_FALSE(progress.isEmpty());
        // The final 100 % step is emitted before Complete, not after it.
        EXPECT_EQ(events.at(events.size() - 2), "Progress"); // the last step comes before Complete
        EXPECT_DOUBLE_EQ(progress.last().percent, 100.0);
        EXPECT_EQ(progress.last().downloaded, 100);
        EXPECT_EQ(progress.last().remain, 0);
        // Only the body reaches the file; the head, whatever the order or case of its lines, is
        // kept out.
        EXPECT_EQ(readFile(path(file)), body);
        EXPECT_EQ(dl.FileSize(), 100);
    }
}

TEST_F(Transfer, LaterDataIsBodyOnlyEvenWhenItLooksLikeAHead)
{
    // The head and the start of the body first; a write later, text that
    // would be a redirect or a head in first data.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 64\r\n\r\n";
    const QByteArray later = "HTTP/1.1 302 Found\r\nLocation: http://x/y\r\n\r\n200 OK";
    // Sized so that start64 plus later is exactly the declared 64 bytes. The transfer completes on
    // the last byte of later.
    const QByteArray start64 = QByteArray(64 - later.size(), 's');
    Reply r = Reply::rawBytes(head + start64 + later);
    // The server sends up to the end of start64, then the redirect-like text 500 ms later as a
    // separate write.
    r.splitAt = {head.size() + start64.size()};
    r.splitDelayMs = 500;
    server.route("/p.txt", r);
    start("files.example/p.txt", "p.txt");
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(milestones(), (QStringList{"FileBegin 64", "Complete"}));
    EXPECT_EQ(readFile(path("p.txt")), start64 + later);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(Transfer, RedirectDropsWwwReconnectsAndReusesTheEmptyTargetFile)
{
    for (int status : {302, 303}) {
        SCOPED_TRACE(status);
        events.clear();
        server.clearRequests();
        server.enqueue("files.example", "/get", Reply::redirect(status, "http://www.mirror.example/files/a.bin"));
        server.enqueue("mirror.example", "/files/a.bin", Reply::ok("payload"));
        const QString file = QStringLiteral("r%1.bin").arg(status);
        start("http://files.example/get", file);
        // ends accumulates over both statuses, so each round waits for one more end than it has.
        ASSERT_TRUE(waitEnds(ends + 1));
        ASSERT_EQ(server.requestCount(), 2);
        const auto& second = server.requests()[1];
        EXPECT_EQ(second.raw, QByteArray("GET /files/a.bin HTTP/1.1\r\nHost: mirror.example\r\nAccept: */*\r\n\r\n"));
        // The redirect target is fetched on a new connection, not on the one that carried the
        // redirect.
        EXPECT_NE(second.connection, server.requests()[0].connection);
        EXPECT_EQ(milestones(), (QStringList{"FileBegin 7", "Complete"})); // nothing for the redirect
        EXPECT_EQ(dl.LocalFilePath(), path(file));
        EXPECT_EQ(readFile(path(file)), "payload");
        // file.left(4) is "r302" or "r303". Exactly one such file means the empty file made for
        // the first request was reused, with no r302_1.bin beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(file.left(4)).size(), 1);
    }
}

TEST_F(Transfer, RedirectLoopEndsInErrorAfterTwentyRedirects)
{
    server.route("/loop", Reply::redirect(302, "http://files.example/loop"));
    start("files.example/loop", "loop.bin");
    ASSERT_TRUE(waitEnds(1));
    // 21 requests: the original plus twenty followed redirects. The next redirect is refused with
    // its own description, not "Connection Error".
    EXPECT_EQ(server.requestCount(), 21); // the first and twenty followed
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith("Error ")) << events[0].toStdString();
    EXPECT_NE(events[0], "Error Connection Error");
}

TEST_F(Transfer, RefusalWritesItsFirstDataThenEndsInConnectionError)
{
    const QByteArray first = "HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>not here";
    Reply r = Reply::rawBytes(first + QByteArray(4096, 'z') + "</html>");
    // The 404 head and the start of the page arrive first; the other 4096 bytes follow 600 ms
    // later.
    r.splitAt = {first.size()};
    r.splitDelayMs = 600;
    server.route("/gone.zip", r);
    start("files.example/gone.zip", "gone.zip");
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(events, QStringList{"Error Connection Error"});
    // The refusal's first data, head included, is written as it came before the Error.
    EXPECT_EQ(readFile(path("gone.zip")), first); // the rest is never read
    // Nothing of it comes later either.
    EXPECT_FALSE(waitUntil([&] { return readFile(path("gone.zip")) != first || events.size() > 1; }, 400));
}

TEST_F(Transfer, ReplyFaultsInTheHeadEndInError)
{
    // At speed 100 the watchdog's wait takes well under a second.
    forms::ScopedTimeSpeed fast(100); // heads that never end wait for the watchdog
    struct Case
    {
        const char* name;
        QByteArray reply;
        // An empty expected means any Error other than the generic one, checked in the loop below.
        QString expected; // empty: any description other than "Connection Error"
    };
    const Case cases[] = {
        {"301 is no redirect", "HTTP/1.1 301 Moved Permanently\r\nLocation: http://files.example/x\r\n\r\n",
         "Connection Error"},
        {"redirect without a line end", "HTTP/1.1 302 Found\r\nLocation: http://files.example/x", "Connection Error"},
        {"redirect without a path", "HTTP/1.1 302 Found\r\nLocation: http://files.example\r\n\r\n", ""},
        {"success head cut short", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", "Connection Error"},
        {"size beyond 64 bits", "HTTP/1.1 200 OK\r\nContent-Type: x\r\nContent-Length: 99999999999999999999\r\n\r\nab",
         ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        // Each reply stays open, so a head that never completes can only end by the watchdog.
        server.enqueue("/h", rawOpen(c.reply));
        start("files.example/h", QStringLiteral("h%1").arg(n));
        ASSERT_TRUE(waitEnds(++n));
        ASSERT_EQ(events.size(), 1) << events.join(" | ").toStdString();
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(events[0].startsWith("Error ")) << events[0].toStdString();
            EXPECT_NE(events[0], "Error Connection Error");
        } else {
            EXPECT_EQ(events[0], "Error " + c.expected);
        }
    }
}

TEST_F(Transfer, HeadMarkersFarIntoTheFirstDataAreStillFound)
{
    // A head longer than 32767 bytes: no position limit.
    const QByteArray filler = "X-Filler: " + QByteArray(40000, 'f') + "\r\n";
    const QByteArray body = "0123456789";
    Reply r = rawOpen("HTTP/1.1 200 OK\r\n" + filler + "Content-Type: x\r\nContent-Length: 10\r\n\r\n" + body);
    server.route("/long", r);
    start("files.example/long", "long.bin");
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(milestones(), (QStringList{"FileBegin 10", "Complete"}));
    EXPECT_EQ(readFile(path("long.bin")), body);
}

TEST_F(Transfer, SizesBeyondTwoGigabytesAreAnnouncedNotRefused)
{
    // 5000000000 is above any 32-bit count. The transfer must announce it and keep writing, not
    // fail.
    server.route("/big", rawOpen("HTTP/1.1 200 OK\r\nContent-Type: x\r\nContent-Length: 5000000000\r\n\r\nabc"));
    start("files.example/big", "big.bin");
    ASSERT_TRUE(waitUntil([&] { return events.contains("FileBegin 5000000000"); }));
    // Waits for the 3 body bytes, then stops while the transfer still runs. Stopped follows
    // FileBegin with no Complete.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path("big.bin")).size() == 3; }));
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(dl.FileSize(), 5000000000LL);
    dl.StopDownload();
    EXPECT_EQ(milestones(), (QStringList{"FileBegin 5000000000", "Stopped"}));
}

TEST_F(Transfer, FileOverSixteenMegabytesCompletesAtExactlyItsSize)
{
    // 2^24 + 3 bytes: a single-precision counter could never equal it.
    const qint64 size = (qint64(1) << 24) + 3;
    Reply r = Reply::ok("");
    r.generatedBodySize = size;
    server.route("/large.bin", r);
    start("files.example/large.bin", "large.bin");
    ASSERT_TRUE(waitEnds(1, 60000));
    EXPECT_EQ(milestones(), (QStringList{QStringLiteral("FileBegin %1").arg(size), "Complete"}));
    EXPECT_EQ(progress.last().downloaded, size);
    QFile f(path("large.bin"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    ASSERT_EQ(f.size(), size);
    // The file is compared in 1 MiB blocks with the server's generated bytes at each offset. 2^24
    // + 3 bytes make 16 full blocks and a last one of 3.
    QByteArray expected(1 << 20, 0);
    for (qint64 at = 0; at < size; at += expected.size()) {
        const qint64 n = qMin<qint64>(expected.size(), size - at);
        LoopbackHttpServer::generatedBytes(at, expected.data(), n);
        ASSERT_EQ(f.read(n), expected.left(n)) << "at " << at;
    }
}

TEST_F(Transfer, WatchdogEndsASilentTransferByWhatIsKnown)
{
    forms::ScopedTimeSpeed fast(100);
    struct Case
    {
        const char* name;
        QString address;
        QByteArray reply; // sent, then the connection stays open and silent
        QString end;
        QByteArray file;
    };
    const QByteArray head100 = "HTTP/1.1 200 OK\r\nContent-Type: x\r\nContent-Length: 100\r\n\r\n";
    // With the size known, the watchdog counts 97 of 100 bytes as done only for rapidshare.com and
    // youtube.com. 96 bytes there, or 99 anywhere else, is an error.
    const Case cases[] = {
        {"size unknown", "files.example/u", "HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\nabc", "Complete", "abc"},
        {"no answer at all", "files.example/u", "", "Error Connection Error", ""},
        {"size unknown, peer closed", "files.example/u", "", "Complete", "closed"},
        {"head without type or location", "files.example/u", "HTTP/1.1 200 OK\r\nServer: s\r\n\r\nab", "Complete",
         "HTTP/1.1 200 OK\r\nServer: s\r\n\r\nab"},
        {"rapidshare at 97 %", "rapidshare.com/u", head100 + QByteArray(97, 'r'), "Complete", QByteArray(97, 'r')},
        {"youtube at 97 %", "youtube.com/u", head100 + QByteArray(97, 'y'), "Complete", QByteArray(97, 'y')},
        {"rapidshare at 96 %", "rapidshare.com/u", head100 + QByteArray(96, 'r'), "Error Connection Error",
         QByteArray(96, 'r')},
        {"other address at 99 %", "other.example/u", head100 + QByteArray(99, 'o'), "Error Connection Error",
         QByteArray(99, 'o')},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        progress.clear();
        // An empty reply with an empty file means the server never answers. "closed" swaps in a
        // reply that has no size and is closed by the server after its body, which is what that
        // case expects in the file.
        Reply r = c.reply.isEmpty() ? Reply() : rawOpen(c.reply);
        r.neverAnswer = c.reply.isEmpty() && c.file.isEmpty();
        if (c.file == "closed") // no size, and the server hangs up after the body
            r = Reply::rawBytes("HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\nclosed");
        server.enqueue("/u", r);
        const QString file = QStringLiteral("w%1").arg(n);
        start(c.address, file);
        ASSERT_TRUE(waitEnds(++n));
        EXPECT_EQ(events.last(), c.end);
        EXPECT_EQ(readFile(path(file)), c.file);
    }
}

TEST_F(Transfer, WatchdogWaitsAFullMinuteAfterTheLastData)
{
    forms::ScopedTimeSpeed fast(100);
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\n";
    Reply r = rawOpen(head + "abcdef");
    // "ab" comes with the head, "cd" 300 ms later and "ef" 300 ms after that. These are 30 s steps
    // on the fast clock.
    r.splitAt = {head.size() + 2, head.size() + 4};
    r.splitDelayMs = 300; // 30 s on the sped-up clock, twice
    server.route("/slow", r);
    const qint64 t0 = forms::TimeSource::nowMs();
    qint64 lastData = 0;
    // Notes the first step that reports all 6 bytes, which is taken as the time of the last data.
    QObject::connect(&dl, &DownloadAsynch::Progress, [&](double, qint64, qint64 done, qint64, double) {
        if (done == 6 && lastData == 0)
            lastData = forms::TimeSource::nowMs();
    });
    start("files.example/slow", "slow.bin");
    ASSERT_TRUE(waitEnds(1));
    const qint64 ended = forms::TimeSource::nowMs();
    EXPECT_EQ(events.last(), "Complete");
    EXPECT_EQ(readFile(path("slow.bin")), "abcdef");
    // The last data comes about 60 s after the request. Ending at least 110 s in shows the minute
    // is counted from the last data, not the request.
    EXPECT_GE(ended - t0, 60000 + 50000); // not 60 s after the request
    ASSERT_GT(lastData, 0);
    EXPECT_GE(ended - lastData, 45000); // about a minute after the last data, give or take late ticks
    // Size unknown: every step says so.
    for (const ProgressCall& p : progress) {
        // -1 marks percent, remaining bytes and seconds left as unknown when no Content-Length was
        // given.
        EXPECT_EQ(p.percent, -1);
        EXPECT_EQ(p.remain, -1);
        EXPECT_EQ(p.secondsLeft, -1);
    }
}

TEST_F(Transfer, ProgressTicksReportPercentSpeedAndTimeLeft)
{
    forms::ScopedTimeSpeed fast(100);
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: x\r\nContent-Length: 1000\r\n\r\n";
    Reply r = Reply::rawBytes(head + QByteArray(1000, 'p'));
    // 250 body bytes come at once. The other 750 follow after 400 ms, and ticks in between see
    // nothing new.
    r.splitAt = {head.size() + 250};
    r.splitDelayMs = 400; // some forty ticks on the fast clock
    server.route("/t", r);
    start("files.example/t", "t.bin");
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(milestones(), (QStringList{"FileBegin 1000", "Complete"}));
    ASSERT_GE(progress.size(), 3);
    // The tick after the first 250 bytes, then ticks with nothing new (a
    // speed of 0 counts as 1), then the last step.
    const ProgressCall& first = progress[0];
    EXPECT_DOUBLE_EQ(first.percent, 25.0);
    EXPECT_EQ(first.speed, 250);
    EXPECT_EQ(first.downloaded, 250);
    EXPECT_EQ(first.remain, 750);
    // 750 bytes remaining at a speed of 250 give 3 seconds left.
    EXPECT_DOUBLE_EQ(first.secondsLeft, 3.0);
    const ProgressCall& idle = progress[1];
    EXPECT_EQ(idle.speed, 1);
    // A tick with no new bytes has a speed of 0, taken as 1, so the time left is 750 / 1 = 750.
    EXPECT_DOUBLE_EQ(idle.secondsLeft, 750.0);
    EXPECT_DOUBLE_EQ(progress.last().percent, 100.0);
    // The last step's speed is 750, the bytes gained since the idle ticks.
    EXPECT_EQ(progress.last().speed, 750);
    EXPECT_EQ(progress.last().remain, 0);
}

TEST_F(Transfer, StartingAgainDropsTheRunningTransferWithoutAnEvent)
{
    server.enqueue("/hang", rawOpen("HTTP/1.1 200 OK\r\nContent-Type: x\r\nContent-Length: 50\r\n\r\nhalf"));
    server.enqueue("/next", Reply::ok("next"));
    start("files.example/hang", "hang.bin");
    // The first transfer has written 4 of its 50 bytes and is still waiting when the second start
    // replaces it.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path("hang.bin")).size() == 4; }));
    start("files.example/next", "next.bin");
    ASSERT_TRUE(waitEnds(1));
    // The replaced transfer raises neither Error nor Stopped. Only the new one ends.
    EXPECT_EQ(milestones(), (QStringList{"FileBegin 50", "FileBegin 4", "Complete"}));
    EXPECT_EQ(readFile(path("hang.bin")), "half"); // dropped, not deleted
    EXPECT_EQ(readFile(path("next.bin")), "next");
}

TEST_F(Transfer, StopWhileIdleRaisesStoppedAndDeletesNothing)
{
    // Stopped is raised even with nothing running, and counts as an end.
    dl.StopDownload(); // never started
    EXPECT_EQ(events, QStringList{"Stopped"});

    server.route("/done.bin", Reply::ok("done"));
    start("files.example/done.bin", "done.bin");
    // 2: the Stopped above and this transfer's Complete.
    ASSERT_TRUE(waitEnds(2));
    dl.StopDownload(); // after the end
    EXPECT_EQ(milestones(), (QStringList{"Stopped", "FileBegin 4", "Complete", "Stopped"}));
    EXPECT_EQ(readFile(path("done.bin")), "done");
}

TEST_F(Transfer, StopDuringATransferDeletesThePartialFileExceptForYoutube)
{
    struct Case
    {
        QString address;
        bool kept;
    };
    const Case cases[] = {{"files.example/part", false}, {"youtube.com/part", true}, {"www.YouTube.com/part", true}};
    net::TestHostMap::set("www.youtube.com", "127.0.0.1", server.port());
    server.route("/part", rawOpen("HTTP/1.1 200 OK\r\nContent-Type: x\r\nContent-Length: 1000\r\n\r\npartial"));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        events.clear();
        const QString file = QStringLiteral("part%1").arg(n++);
        start(c.address, file);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo(path(file)).size() == 7; }));
        // The partial file is made read-only before the stop; it must still be deleted.
        ASSERT_TRUE(QFile::setPermissions(path(file), QFile::ReadOwner)); // read-only goes too
        dl.StopDownload();
        EXPECT_EQ(milestones(), (QStringList{"FileBegin 1000", "Stopped"}));
        EXPECT_EQ(QFileInfo::exists(path(file)), c.kept);
        const int before = int(events.size());
        // After Stopped, the stopped transfer raises nothing more.
        EXPECT_FALSE(waitUntil([&] { return events.size() > before; }, 300)); // nothing after the stop
    }
}

// The stop deals with its own file before Stopped is raised, and only with
// that file: neither a LocalFilePath set meanwhile for the next row nor a
// transfer started from the handler loses its file.
TEST_F(Transfer, StopDeletesOnlyTheStoppedTransfersOwnFile)
{
    {
        QFile done(path("done.bin"));
        ASSERT_TRUE(done.open(QIODevice::WriteOnly));
        done.write("finished earlier");
    }
    server.route("/part", rawOpen("HTTP/1.1 200 OK\r\nContent-Type: x\r\nContent-Length: 1000\r\n\r\npartial"));
    server.route("/next", rawOpen("HTTP/1.1 200 OK\r\nContent-Type: x\r\nContent-Length: 1000\r\n\r\nnext"));

    // The next row's target is set before the stop.
    start("files.example/part", "part1.bin");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path("part1.bin")).size() == 7; }));
    // The next row's path is set before the stop. The stop must still delete part1.bin, the file
    // it was writing, and leave done.bin alone.
    dl.setLocalFilePath(path("done.bin"));
    dl.StopDownload();
    EXPECT_FALSE(QFileInfo::exists(path("part1.bin")));
    EXPECT_EQ(readFile(path("done.bin")), "finished earlier");

    // The handler of Stopped starts a transfer into that name at once.
    start("files.example/part", "part2.bin");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path("part2.bin")).size() == 7; }));
    bool partGoneInHandler = false;
    // Restarts from inside Stopped into done.bin. partGoneInHandler records whether the partial
    // file was already deleted when the handler ran.
    const auto restart = QObject::connect(&dl, &DownloadAsynch::Stopped, [&] {
        partGoneInHandler = !QFileInfo::exists(path("part2.bin"));
        dl.setURL("files.example/next");
        dl.setLocalFilePath(path("done.bin"));
        dl.StartDownload(0);
    });
    dl.StopDownload();
    QObject::disconnect(restart);
    EXPECT_TRUE(partGoneInHandler);
    EXPECT_EQ(readFile(path("done.bin")), "finished earlier");
    // done.bin is non-empty, so the restarted transfer writes its 4 bytes to done_1.bin.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(path("done_1.bin")).size() == 4; }));
    EXPECT_EQ(readFile(path("done.bin")), "finished earlier");
    // Stops the transfer started from the handler; its connection stays open.
    dl.StopDownload();
}

TEST_F(Transfer, ANonEmptyFileIsNeverOverwritten)
{
    {
        QFile f(path("a.zip"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
        QFile g(path("a_1.zip"));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("older");
    }
    server.route("/a.zip", Reply::ok("new"));
    start("files.example/a.zip", "a.zip");
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(events.last(), "Complete");
    // a.zip and a_1.zip hold data, so the claim moves on to a_2.zip and LocalFilePath reports the
    // name actually used.
    EXPECT_EQ(dl.LocalFilePath(), path("a_2.zip"));
    EXPECT_EQ(readFile(path("a.zip")), "old");
    EXPECT_EQ(readFile(path("a_1.zip")), "older");
    EXPECT_EQ(readFile(path("a_2.zip")), "new");
}

// Where none of the names a claim tries is free, the transfer ends in Error
// saying so, before anything is asked of the server.
TEST_F(Transfer, NoFreeFileNameEndsInErrorSayingSo)
{
    // Fills a.zip and a_1.zip to a_9999.zip with data, leaving no free name among the 10000 the
    // claim tries.
    for (int n = 0; n < 10000; ++n) {
        QFile f(path(n == 0 ? QStringLiteral("a.zip") : QStringLiteral("a_%1.zip").arg(n)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    server.route("/a.zip", Reply::ok("new"));
    start("files.example/a.zip", "a.zip");
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(milestones(), QStringList{"Error No free file name for \"" + path("a.zip") + "\" after 10000 tries"});
    // The failed claim leaves LocalFilePath as it was set.
    EXPECT_EQ(dl.LocalFilePath(), path("a.zip"));
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 10000);
}

TEST_F(Transfer, MissingFoldersAreMadeAndNamesCannotClimbOut)
{
    server.route("/n", Reply::ok("n"));
    // Both missing folders are created before the file is written.
    start("files.example/n", "sub/deeper/n.bin");
    ASSERT_TRUE(waitEnds(1));
    EXPECT_EQ(events.last(), "Complete");
    EXPECT_EQ(readFile(path("sub/deeper/n.bin")), "n");

    // A name with ".." steps is refused before anything is fetched.
    QDir(dir.path()).mkpath("inner");
    const int before = server.requestCount();
    dl.setURL("files.example/n");
    // The name climbs above the temporary folder; it is refused before any request.
    dl.setLocalFilePath(dir.path() + "/inner/../../escaped.bin");
    dl.StartDownload(0);
    ASSERT_TRUE(waitEnds(2));
    EXPECT_TRUE(events.last().startsWith("Error ")) << events.last().toStdString();
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(dir.path() + "/../escaped.bin").absoluteFilePath()));
    EXPECT_EQ(server.requestCount(), before);

    // A bare name has no folder: refused when the connection opens, before
    // anything is sent, and never written to the current directory.
    const QString bare = QStringLiteral("bare-%1.bin").arg(QFileInfo(dir.path()).fileName());
    dl.setURL("files.example/n");
    dl.setLocalFilePath(bare);
    dl.StartDownload(0);
    ASSERT_TRUE(waitEnds(3));
    EXPECT_TRUE(events.last().startsWith("Error ")) << events.last().toStdString();
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_FALSE(QFileInfo::exists(bare));
    // Removes the bare name from the current directory in case it was written there.
    QFile::remove(bare);

    // A link planted under the chosen name is not followed.
    const QString outside = path("outside-target");
    { QFile o(outside); ASSERT_TRUE(o.open(QIODevice::WriteOnly)); }
    // The chosen name is a link to a file outside the target. Writing must fail rather than reach
    // the target, which stays 0 bytes.
    ASSERT_TRUE(QFile::link(outside, path("linked.bin")));
    start("files.example/n", "linked.bin");
    ASSERT_TRUE(waitEnds(4));
    EXPECT_TRUE(events.last().startsWith("Error ")) << events.last().toStdString();
    EXPECT_EQ(QFileInfo(outside).size(), 0);
}

TEST_F(Transfer, StartFailuresEndInErrorWithoutTouchingTheNetwork)
{
    const QString notSet = "Error URL is empty or LocalFile is net set, Download can not be started";
    dl.setURL("");
    dl.setLocalFilePath(path("x"));
    dl.StartDownload(0);
    // With an empty URL or an empty path, the Error is raised inside StartDownload and no box is
    // shown.
    EXPECT_EQ(events, QStringList{notSet}); // raised inside the call
    dl.setURL("files.example/x");
    dl.setLocalFilePath("");
    dl.StartDownload(0);
    EXPECT_EQ(events, (QStringList{notSet, notSet}));
    EXPECT_TRUE(boxes.shown().isEmpty());

    // No "/" after the host: Error, then a message box saying the same.
    events.clear();
    start("http://files.example", "y");
    ASSERT_EQ(events.size(), 1);
    ASSERT_EQ(boxes.shown().size(), 1);
    // The box repeats the Error's description word for word.
    EXPECT_EQ("Error " + boxes.shown()[0].prompt, events[0]);
    EXPECT_EQ(boxes.shown()[0].title, "Haulwise Download Manager");

    // A secure address keeps its scheme as host and fails to connect.
    events.clear();
    start("https://files.example/x", "z");
    // 4: the two errors for empty settings, the one for the missing path and this one.
    ASSERT_TRUE(waitEnds(4));
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].startsWith("Error ")) << events[0].toStdString();
    EXPECT_EQ(boxes.shown().size(), 1);

    // None of the failures reached the server, and none left a file behind.
    EXPECT_EQ(server.connectionCount(), 0);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// A new transfer started from inside the end event of the old one must get
// nothing of it: no events, no data, no timers.
TEST_F(Transfer, NewTransferStartedFromAnEndEventIsUntouchedByTheOldOne)
{
    forms::ScopedTimeSpeed fast(100);
    const QByteArray good = QByteArray(3000, 'g');
    struct Case
    {
        const char* name;
        QString address;
        Reply first;
        QString firstEnd;
    };
    Reply refusal = Reply::rawBytes("HTTP/1.1 500 Oops\r\nContent-Type: t\r\n\r\nfirst" + QByteArray(2000, 'e'));
    refusal.splitAt = {50};
    // The first 50 bytes carry the 500 head. The rest arrives 100 ms later, after the new transfer
    // has started.
    refusal.splitDelayMs = 100; // more of the old reply is on its way when the new one starts
    Reply complete = Reply::ok(QByteArray(500, 'c'));
    const QByteArray tailHead = "HTTP/1.1 200 OK\r\nContent-Type: x\r\nContent-Length: 500\r\n\r\n";
    Reply tail = Reply::rawBytes(tailHead + QByteArray(500, 'c') + QByteArray(300, 'T'));
    // 300 bytes beyond the announced 500 arrive after Complete.
    tail.splitAt = {tailHead.size() + 500}; // more than announced follows the end
    tail.splitDelayMs = 300;
    Reply silent = rawOpen("HTTP/1.1 200 OK\r\nContent-Type: x\r\n\r\nsome");
    const Case cases[] = {
        {"Complete at the announced size", "files.example/first", complete, "Complete"},
        {"Complete with data still coming", "files.example/first", tail, "Complete"},
        {"Error from a refusal", "files.example/first", refusal, "Error Connection Error"},
        {"Complete from the watchdog", "files.example/first", silent, "Complete"},
        {"Error from the socket", "nowhere.example/first", Reply(), "Error"},
    };
    // A closed port, so the first transfer fails in the socket.
    net::TestHostMap::set("nowhere.example", "127.0.0.1", LoopbackHttpServer::closedPort());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        progress.clear();
        server.enqueue("/first", c.first);
        server.enqueue("/second", Reply::ok(good));
        const QString second = QStringLiteral("second%1.bin").arg(n);
        bool restarted = false;
        // Starts the second transfer once, from inside the first one's Complete or Error.
        onEnd = [&] {
            if (restarted)
                return;
            restarted = true;
            dl.setURL("files.example/second");
            dl.setLocalFilePath(path(second));
            dl.setFileSize(0);
            dl.StartDownload(0);
        };
        start(c.address, QStringLiteral("first%1.bin").arg(n));
        // Each case adds two ends, the first transfer's and the second's Complete, on top of those
        // before.
        ASSERT_TRUE(waitEnds(n + 2));
        n += 2;
        onEnd = nullptr;
        const QStringList m = milestones();
        ASSERT_GE(m.size(), 3) << m.join(" | ").toStdString();
        // The third-last milestone is the first transfer's end. The last two belong to the second
        // transfer.
        EXPECT_TRUE(m[m.size() - 3].startsWith(c.firstEnd)) << m.join(" | ").toStdString();
        EXPECT_EQ(m.mid(m.size() - 2), (QStringList{"FileBegin 3000", "Complete"}));
        EXPECT_EQ(readFile(path(second)), good);
        // Every step after the restart is the new transfer's, and the old
        // file is left as it was at its end.
        const int firstEnds = n - 1;
        bool sawSecond = false;
        for (const ProgressCall& p : progress) {
            if (p.endsBefore < firstEnds)
                continue;
            sawSecond = true;
            EXPECT_LE(p.downloaded, good.size());
        }
        EXPECT_TRUE(sawSecond);
        EXPECT_DOUBLE_EQ(progress.last().percent, 100.0);
        const QByteArray firstFile = readFile(path(QStringLiteral("first%1.bin").arg(n - 2)));
        // And nothing of either transfer comes later.
        const int before = int(events.size());
        // 700 ms is 70 s on the fast clock, past the watchdog's minute, so leftover timers would
        // have fired.
        EXPECT_FALSE(waitUntil([&] { return events.size() > before; }, 700)); // 70 s on the fast clock
        EXPECT_EQ(readFile(path(second)), good);
        EXPECT_EQ(readFile(path(QStringLiteral("first%1.bin").arg(n - 2))), firstFile);
    }
}

// Every malformed or hostile reply, whole, in one-byte writes and dripped,
// ends the transfer with the right event, soon after the server's last
// word, with nothing written outside the target folder and no memory kept.
class BadReplyTransfer : public Transfer, public ::testing::WithParamInterface<testsupport::Delivery>
{
};

TEST_P(BadReplyTransfer, EndsRight)
{
    forms::ScopedTimeSpeed fast(testsupport::kBadReplySpeed);
    testsupport::serveRedirectTargets(server);
    const QList<testsupport::BadReply> cases = testsupport::badReplies("files.example");
    const QRegularExpression wellFormed(
        QStringLiteral("^GET /[\\x21-\\x7E\\x80-\\xFF]* HTTP/1\\.1\\r\\nHost: [a-z.]+\\r\\nAccept: \\*/\\*\\r\\n\\r\\n$"));
    qint64 memoryAfterWarmUp = 0;
    int n = 0;
    for (const testsupport::BadReply& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + ", " + testsupport::deliveryName(GetParam()));
        events.clear();
        server.clearRequests();
        // Each case's reply is served whole, in one-byte writes or dripped with pauses, according
        // to the test's parameter.
        server.route("/dir/m", testsupport::delivered(c.reply, GetParam(), testsupport::kDripPauseMs));
        // Files go under sub/, so the check below can tell any write outside it.
        const QString file = QStringLiteral("sub/c%1.bin").arg(n);
        const qint64 started = forms::TimeSource::nowMs();
        start("files.example/dir/m", file);
        ASSERT_TRUE(waitEnds(++n, 60000));
        const qint64 ended = forms::TimeSource::nowMs();
        // Exactly one Complete, Error or Stopped per case, whatever the delivery.
        ASSERT_EQ(milestones().filter(QRegularExpression("^(Complete|Error|Stopped)")).size(), 1)
            << milestones().join(" | ").toStdString();
        EXPECT_TRUE(testsupport::endMatches(events.last(), c.transferEnd))
            << events.last().toStdString() << " (wanted " << c.transferEnd.toStdString() << ")";
        // The watchdog's minute from the server's last word, and two seconds.
        EXPECT_LE(ended - qMax(started, server.lastActivityMs()), 62000);
        if (c.transferFile) {
            EXPECT_EQ(readFile(path(file)), *c.transferFile);
        }
        // Only sub remains in the temporary folder: nothing was written beside it.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"sub"});
        for (const auto& r : server.requests())
            EXPECT_TRUE(wellFormed.match(QString::fromLatin1(r.raw)).hasMatch()) << r.raw.toStdString();
        // Closes this case's connections before the next case starts.
        server.closeAllConnections();
        // Memory is sampled once the warm-up cases have run. Growth over the rest must stay below
        // 16 * 1024 KiB, that is 16 MiB.
        if (n == testsupport::kWarmUpCases)
            memoryAfterWarmUp = testsupport::residentKiB();
    }
    // The rest of the table, its big heads included, leaves the memory flat.
    if (testsupport::memoryIsMeasurable()) {
        EXPECT_LT(testsupport::residentKiB() - memoryAfterWarmUp, 16 * 1024);
    }
}

// One run per delivery mode, each named by deliveryTestName.
INSTANTIATE_TEST_SUITE_P(Deliveries, BadReplyTransfer,
                         ::testing::Values(testsupport::Delivery::Whole, testsupport::Delivery::OneByteWrites,
                                           testsupport::Delivery::Dripped),
                         [](const auto& info) { return testsupport::deliveryTestName(info.param); });

} // namespace

/*
 * Tests XMLHTTP, an asynchronous HTTP request object, against two LoopbackHttpServers, a and b,
 * reached through HostMap entries. It also tests BodyDecoder, which turns a body into text piece
 * by piece. open sets the method, the address and the async flag and raises LOADING. send starts
 * the request and returns in LOADED. readyStateChange then reports progress until COMPLETED, when
 * status, response text, response body and errorString are read. The cases cover headers and Host,
 * redirects and cookies kept per object, failures with status 0, a size cap, charsets, abort and
 * reopen, and decoding that keeps pace with arrival.
 */
#include "tests/support/ScopedHostMapping.h"
#include "platform/net/HostMap.h"
#include "platform/net/XMLHTTP.h"

#include "tests/support/BadReplies.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/WaitUntil.h"

#include <QAbstractEventDispatcher>
#include <QStringDecoder>

#include <algorithm>
#include <ctime>
#include <limits>

#include <gtest/gtest.h>

using net::XMLHTTP;

namespace {

using testsupport::LoopbackHttpServer;
using Reply = LoopbackHttpServer::Reply;

// Builds a reply with any status, where Reply::ok always answers 200.
Reply reply(int status, const QByteArray& body)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

bool waitComplete(XMLHTTP& x)
{
    // waitUntil keeps the event loop running until the request completes or its default timeout
    // passes.
    return testsupport::waitUntil([&] { return x.readyState() == XMLHTTP::COMPLETED; });
}

class XMLHTTPTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing first means mappings left by earlier tests cannot redirect these requests.
        net::TestHostMap::clear();
        ASSERT_TRUE(a.listen());
        ASSERT_TRUE(b.listen());
    }
    void TearDown() override { net::TestHostMap::clear(); }
    LoopbackHttpServer a, b;
};

TEST_F(XMLHTTPTest, MappedGetKeepsAddressAndHostAndCompletesLater)
{
    // The path and query become the request target. Host carries the name from the address, not
    // the mapped one.
    net::ScopedHostMapping map("pages.example", a.port());
    a.route("*", Reply::ok("<html>hello</html>", "text/html"));
    XMLHTTP x;
    QList<int> states;
    QObject::connect(&x, &XMLHTTP::readyStateChange, [&] { states << x.readyState(); });
    ASSERT_TRUE(x.open("GET", "http://pages.example/files/1/a.zip.html?x=1", true));
    ASSERT_TRUE(x.send());
    EXPECT_EQ(x.readyState(), XMLHTTP::LOADED); // send returns before the reply
    EXPECT_EQ(x.status(), 0);
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.status(), 200);
    EXPECT_EQ(x.responseText(), "<html>hello</html>");
    EXPECT_EQ(x.responseBody(), "<html>hello</html>");
    // open raises LOADING first, and COMPLETED is the last state reported.
    EXPECT_EQ(states.first(), XMLHTTP::LOADING);
    EXPECT_EQ(states.last(), XMLHTTP::COMPLETED);
    ASSERT_EQ(a.requestCount(), 1);
    EXPECT_EQ(a.requests()[0].method, "GET");
    EXPECT_EQ(a.requests()[0].target, "/files/1/a.zip.html?x=1");
    EXPECT_EQ(a.requests()[0].header("Host"), "pages.example");
}

TEST_F(XMLHTTPTest, FormPostCarriesHeadersAndBody)
{
    net::ScopedHostMapping map("pages.example", a.port());
    a.route("/cgi/dl.cgi", Reply::ok("posted"));
    XMLHTTP x;
    // Left out, the async flag is on. Host keeps the :8080 from the address even though the
    // mapping sends the connection to a's port.
    ASSERT_TRUE(x.open("POST", "http://pages.example:8080/cgi/dl.cgi"));
    x.setRequestHeader("Content-type", "application/x-www-form-urlencoded");
    x.setRequestHeader("Content-length", "13");
    x.setRequestHeader("Connection", "close");
    ASSERT_TRUE(x.send(QStringLiteral("dl.start=Free")));
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.status(), 200);
    ASSERT_EQ(a.requestCount(), 1);
    const auto& r = a.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/cgi/dl.cgi");
    EXPECT_EQ(r.header("Host"), "pages.example:8080");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("Content-Length"), "13");
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_EQ(r.body, "dl.start=Free");
}

TEST_F(XMLHTTPTest, RedirectToOtherMappedHostAndCookiesStayWithTheirHost)
{
    net::ScopedHostMapping mapA("one.example", a.port());
    net::ScopedHostMapping mapB("two.example", b.port());
    // The cookie comes with the redirect from one.example and stays with that host, so the request
    // to two.example carries none.
    a.route("/start", Reply::redirect(302, "http://two.example/land").header("Set-Cookie", "sid=42; path=/"));
    a.route("/next", Reply::ok("again"));
    b.route("*", Reply::ok("landed"));
    XMLHTTP x;
    ASSERT_TRUE(x.open("POST", "http://one.example/start"));
    x.setRequestHeader("Content-type", "application/x-www-form-urlencoded");
    ASSERT_TRUE(x.send(QStringLiteral("a=1")));
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.status(), 200);
    EXPECT_EQ(x.responseText(), "landed");
    ASSERT_EQ(b.requestCount(), 1);
    EXPECT_EQ(b.requests()[0].method, "GET"); // a 302 after a POST goes on as a GET
    EXPECT_EQ(b.requests()[0].header("Host"), "two.example");
    EXPECT_TRUE(b.requests()[0].body.isEmpty());
    EXPECT_TRUE(b.requests()[0].header("Cookie").isEmpty());

    // The next request of the same object to the first host sends its cookie back.
    ASSERT_TRUE(x.open("GET", "http://one.example/next"));
    ASSERT_TRUE(x.send());
    ASSERT_TRUE(waitComplete(x));
    ASSERT_EQ(a.requestCount(), 2);
    // The object keeps its cookies across open, so the second request to the first host sends
    // sid=42.
    EXPECT_EQ(a.requests()[1].header("Cookie"), "sid=42");

    // A new object starts without cookies.
    XMLHTTP fresh;
    ASSERT_TRUE(fresh.open("GET", "http://one.example/next"));
    ASSERT_TRUE(fresh.send());
    ASSERT_TRUE(waitComplete(fresh));
    ASSERT_EQ(a.requestCount(), 3);
    EXPECT_TRUE(a.requests()[2].header("Cookie").isEmpty());
}

TEST_F(XMLHTTPTest, RedirectLoopEndsAfterTwentyWithStatusZero)
{
    net::ScopedHostMapping map("loop.example", a.port());
    a.route("*", Reply::redirect(302, "/again"));
    XMLHTTP x;
    ASSERT_TRUE(x.open("GET", "http://loop.example/"));
    ASSERT_TRUE(x.send());
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.status(), 0);
    // The first request plus MaxRedirects followed redirects reach the server. After that the
    // request gives up and completes with status 0.
    EXPECT_EQ(a.requestCount(), XMLHTTP::MaxRedirects + 1);
}

TEST_F(XMLHTTPTest, ErrorStatusesAndFailuresComplete)
{
    net::ScopedHostMapping map("pages.example", a.port());
    a.route("*", reply(404, "gone"));
    XMLHTTP x;
    ASSERT_TRUE(x.open("GET", "http://pages.example/x"));
    ASSERT_TRUE(x.send());
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.status(), 404);
    EXPECT_EQ(x.responseText(), "gone");

    // Nothing listens on the port: refused, complete, status 0.
    net::ScopedHostMapping dead("dead.example", LoopbackHttpServer::closedPort());
    ASSERT_TRUE(x.open("GET", "http://dead.example/x"));
    ASSERT_TRUE(x.send());
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.status(), 0);
    // A refused connection still completes, with status 0 and a non-empty errorString.
    EXPECT_FALSE(x.errorString().isEmpty());

    // An address nobody mapped never leaves the machine in a test run.
    ASSERT_TRUE(x.open("GET", "http://unmapped.example/x"));
    ASSERT_TRUE(x.send());
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.status(), 0);
    EXPECT_EQ(x.errorString(), "Host not found");

    // open returns false for a non-address, a scheme other than http and synchronous mode. After
    // the failed opens, send has nothing to send and returns false too.
    EXPECT_FALSE(x.open("GET", "not an address"));
    EXPECT_FALSE(x.open("GET", "ftp://pages.example/x"));
    EXPECT_FALSE(x.open("GET", "http://pages.example/x", false));
    EXPECT_FALSE(x.send());
}

TEST_F(XMLHTTPTest, BytesAndCharsets)
{
    net::ScopedHostMapping map("pages.example", a.port());
    // The image bytes hold a zero byte, so the length is given explicitly. responseBody returns
    // them unchanged.
    const QByteArray gif("GIF89a\0\x01\xff", 9);
    a.route("/cap.gif", Reply::ok(gif, "image/gif"));
    // The body is decoded by its declared charset, so the text equals the UTF-8 form of the same
    // characters.
    a.route("/page", Reply::ok("caf\xe9", "text/html; charset=ISO-8859-1"));
    XMLHTTP x;
    ASSERT_TRUE(x.open("GET", "http://pages.example/cap.gif"));
    ASSERT_TRUE(x.send());
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.responseBody(), gif);
    ASSERT_TRUE(x.open("GET", "http://pages.example/page"));
    ASSERT_TRUE(x.send());
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.responseText(), QString::fromUtf8("caf\xc3\xa9"));
}

TEST_F(XMLHTTPTest, AbortAndReopenDropTheRunningRequest)
{
    net::ScopedHostMapping map("pages.example", a.port());
    Reply hang;
    hang.neverAnswer = true;
    a.route("/hang", hang);
    a.route("/ok", Reply::ok("second"));
    XMLHTTP x;
    ASSERT_TRUE(x.open("GET", "http://pages.example/hang"));
    ASSERT_TRUE(x.send());
    // Waiting until the server has the request means abort drops a request that is really under
    // way, and abort takes readyState back to UNINITIALIZED.
    ASSERT_TRUE(a.waitForRequests(1));
    x.abort();
    EXPECT_EQ(x.readyState(), XMLHTTP::UNINITIALIZED);

    // Reopening while a request hangs replaces it; only the new one completes.
    ASSERT_TRUE(x.open("GET", "http://pages.example/hang"));
    ASSERT_TRUE(x.send());
    // The second open replaces the hanging request, so only /ok completes.
    ASSERT_TRUE(x.open("GET", "http://pages.example/ok"));
    ASSERT_TRUE(x.send());
    ASSERT_TRUE(waitComplete(x));
    EXPECT_EQ(x.responseText(), "second");
}

} // namespace

TEST_F(XMLHTTPTest, ReplyBodiesAreCappedWhateverTheySayOfTheirSize)
{
    net::ScopedHostMapping map("pages.example", a.port());
    struct Case
    {
        const char* name;
        qint64 size;
        bool announced;
        int status;
    };
    // A body exactly at MaxReplyBytes with Content-Length completes with 200. A body beyond it,
    // announced or not, fails with status 0, an empty body and an error text.
    const qint64 cap = XMLHTTP::MaxReplyBytes;
    const Case cases[] = {
        {"at the cap", cap, true, 200},
        {"endless, no length", qint64(1) << 40, false, 0},
        {"a byte too many, no length", cap + 1, false, 0},
        {"announced beyond the cap", qint64(1) << 40, true, 0},
    };
    // Resident memory is measured before the cases, to check afterwards that growth stays under 96
    // MiB (96 * 1024 KiB).
    const qint64 before = testsupport::residentKiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r = Reply::ok("");
        r.generatedBodySize = c.size;
        r.addContentLength = c.announced;
        a.route("/big", r);
        XMLHTTP x;
        ASSERT_TRUE(x.open("GET", "http://pages.example/big", true));
        ASSERT_TRUE(x.send());
        // Bodies near the cap need far more than the default wait.
        ASSERT_TRUE(testsupport::waitUntil([&] { return x.readyState() == XMLHTTP::COMPLETED; }, 60000));
        EXPECT_EQ(x.status(), c.status);
        EXPECT_EQ(x.responseBody().size(), c.status == 200 ? c.size : 0);
        if (c.status == 200) {
            QByteArray expected(int(c.size), 0);
            // generatedBytes fills the buffer from offset 0 with the same bytes the server
            // generated for the body.
            LoopbackHttpServer::generatedBytes(0, expected.data(), c.size);
            EXPECT_TRUE(x.responseBody() == expected);
        } else {
            EXPECT_FALSE(x.errorString().isEmpty());
        }
        // Closing the connections stops the endless streams before the next case routes /big
        // again.
        a.closeAllConnections();
    }
    // The pages held at once stay near the cap.
    if (testsupport::memoryIsMeasurable()) {
        EXPECT_LT(testsupport::residentKiB() - before, 96 * 1024);
    }
}

// A body is decoded as it arrives, in pieces cut anywhere; the text is the one
// the whole body decoded at once gives, bad and cut-off bytes included.
TEST(BodyDecoder, PiecesCutAnywhereGiveTheWholeBodysText)
{
    const QByteArray bom("\xef\xbb\xbf");
    const QByteArray samples[] = {
        "plain ascii",
        bom + "after a mark",
        "a" + bom + "b",
        "caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x98\x80 end",
        "cut \xe2\x82",
        "\xf0\x9f\x98",
        "\xef\xbb",
        "bad \x80\xbf \xc0\xaf \xc1\x81 \xed\xa0\x80 \xf4\x90\x80\x80 \xf5\xff \xe0\x80\x80 x",
        "\xe2\x28\xa1 \xf0\x28\x8c\xbc \xc3\x28",
        "\xef\xbf\xbe \xef\xb7\x90 \xf4\x8f\xbf\xbf",
    };
    for (const QByteArray& body : samples) {
        SCOPED_TRACE(body.toHex(' ').toStdString());
        const QString whole = QString::fromUtf8(body);
        // Replace mode must match QString::fromUtf8, and Drop mode a QStringDecoder asked for
        // utf-8.
        const QString named = QStringDecoder("utf-8").decode(body);
        // Every cut into two pieces, and one byte at a time.
        for (qsizetype cut = 0; cut <= body.size(); ++cut) {
            for (auto atEnd : {net::BodyDecoder::AtEnd::Replace, net::BodyDecoder::AtEnd::Drop}) {
                net::BodyDecoder d(atEnd);
                // feed takes the body received so far, not only the new bytes, and finish takes
                // the whole body.
                d.feed(QByteArrayView(body).first(cut));
                d.finish(body);
                EXPECT_EQ(d.text(), atEnd == net::BodyDecoder::AtEnd::Replace ? whole : named) << "cut at " << cut;
            }
        }
        // A default decoder must give the fromUtf8 text, here with the body fed one byte longer
        // each time.
        net::BodyDecoder d;
        for (qsizetype n = 0; n <= body.size(); ++n)
            d.feed(QByteArrayView(body).first(n));
        d.finish(body);
        EXPECT_EQ(d.text(), whole);
    }
}

// CPU time this thread has used so far, in nanoseconds.
qint64 threadCpuNs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Whole seconds are scaled to nanoseconds and the nanosecond part is added.
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A big page is decoded as it comes, not once it is all there: the server
// holds back the end of its last character, and what the request does once
// that comes costs a small part of decoding the page. Asking for the text
// again decodes nothing more, and the text is the body's, pieces and all.
TEST_F(XMLHTTPTest, BigPageIsDecodedAsItComes)
{
    net::ScopedHostMapping map("pages.example", a.port());
    QByteArray page;
    // About 8 MiB of lines. Each line's number is the page size so far, so no two lines are alike.
    while (page.size() < 8 * 1024 * 1024)
        page += "<p>caf\xc3\xa9 \xe2\x80\x93 \xf0\x9f\x98\x80 line " + QByteArray::number(page.size()) + "</p>\n";
    page += "\xf0\x9f\x98\x80";
    const QByteArray whole = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                             + QByteArray::number(page.size()) + "\r\n\r\n" + page;
    Reply r = Reply::rawBytes(whole);
    // Ample time to take and decode the rest before the end comes.
    r.splitAt = {whole.size() - 2};
    r.splitDelayMs = 2000;
    a.route("/big", r);

    XMLHTTP x;
    // This thread's CPU time when it last waited for events before the end
    // went out, and when the request completed.
    qint64 lastWaitBeforeEnd = -1;
    qint64 completed = -1;
    QObject watch;
    // aboutToBlock fires whenever the thread is about to wait for events. Recording only while the
    // server still has bytes to send keeps the time of the last wait before the end.
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &watch, [&] {
        if (a.bytesSent() < whole.size())
            lastWaitBeforeEnd = threadCpuNs();
    });
    QObject::connect(&x, &XMLHTTP::readyStateChange, &watch, [&] {
        if (x.readyState() == XMLHTTP::COMPLETED)
            completed = threadCpuNs();
    });
    ASSERT_TRUE(x.open("GET", "http://pages.example/big"));
    ASSERT_TRUE(x.send());
    ASSERT_TRUE(waitComplete(x));
    ASSERT_EQ(x.status(), 200);
    ASSERT_GT(lastWaitBeforeEnd, 0);

    qint64 decodeWhole = std::numeric_limits<qint64>::max();
    // The fastest of three whole-page decodes is the baseline, which lessens noise from the
    // machine.
    for (int i = 0; i < 3; ++i) {
        const qint64 start = threadCpuNs();
        net::BodyDecoder d;
        d.finish(page);
        decodeWhole = std::min(decodeWhole, threadCpuNs() - start);
    }
    const qint64 atTheEnd = completed - lastWaitBeforeEnd;
    // The CPU time between that last wait and completion must be under a quarter of a whole
    // decode, so most of the page was decoded before its end arrived.
    EXPECT_LT(atTheEnd, decodeWhole / 4) << "the page was decoded once it was all there: " << atTheEnd / 1000
                                         << " us at its end, " << decodeWhole / 1000 << " us to decode it whole";

    const QString text = x.responseText();
    EXPECT_TRUE(text == QString::fromUtf8(page));
    // The second responseText call returns the same string data, so asking again decodes nothing.
    EXPECT_EQ(x.responseText().constData(), text.constData());
}

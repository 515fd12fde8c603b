/*
 * Tests the loopback HTTP server through a raw Client socket, so the exact bytes, how they arrive
 * in separate reads, and the moment of disconnect can all be checked. The tests cover reply
 * choice, pipelined requests, delayed, split, cut and silent replies, and a large generated body
 * sent while the client stops reading.
 */
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/WaitUntil.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using testsupport::LoopbackHttpServer;
using testsupport::waitUntil;
using Reply = LoopbackHttpServer::Reply;

namespace {

// A raw client that keeps what arrives and when the connection ended.
struct Client
{
    explicit Client(quint16 port)
    {
        // Each chunk is kept on its own in reads, so a test can check how the server split its
        // writes, and also appended to received to check the whole.
        QObject::connect(&socket, &QIODevice::readyRead, [this] {
            const QByteArray d = socket.readAll();
            reads << d;
            received += d;
        });
        // Tests wait on this flag as the sign that the server has finished its reply.
        QObject::connect(&socket, &QAbstractSocket::disconnected, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    void send(const QByteArray& bytes) { socket.write(bytes); }

    QTcpSocket socket;
    QByteArray received;
    QList<QByteArray> reads;
    bool closed = false;
};

} // namespace

TEST(LoopbackHttpServer, ChoosesRepliesByHostPathQueueAndHandler)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("/page", Reply::ok("any host"));
    server.route("Svc.Example", "/page", Reply::ok("svc route"));
    server.enqueue("/page", Reply::ok("queued once"));
    server.route("/q?x=1", Reply::ok("with query"));
    server.setHandler([](const LoopbackHttpServer::Request& r) {
        return Reply::ok("handled " + r.method + " " + r.body);
    });

    struct Case
    {
        QByteArray request;
        QByteArray body;
    };
    // The cases expect the following. The queued reply goes first, once. Next the any-host route
    // answers. A host route is preferred and matches svc.example:80 regardless of case and port,
    // with the query ?z ignored. A route that names a query matches it. An unmatched POST reaches
    // the handler with its 7-byte body.
    const Case cases[] = {
        {"GET /page HTTP/1.1\r\nHost: other.example\r\n\r\n", "queued once"},
        {"GET /page HTTP/1.1\r\nHost: other.example\r\n\r\n", "any host"},
        {"GET /page?z HTTP/1.1\r\nHost: svc.example:80\r\n\r\n", "svc route"},
        {"GET /q?x=1 HTTP/1.1\r\nHost: a\r\n\r\n", "with query"},
        {"POST /form HTTP/1.1\r\nHost: a\r\nContent-Length: 7\r\n\r\nk=v&a=b", "handled POST k=v&a=b"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.constData());
        Client client(server.port());
        client.send(c.request);
        ASSERT_TRUE(waitUntil([&] { return client.closed; }));
        EXPECT_TRUE(client.received.endsWith("\r\n\r\n" + c.body)) << client.received.constData();
        // Each request adds exactly one to the count, and its raw bytes are kept unchanged.
        ASSERT_EQ(server.requestCount(), ++n);
        EXPECT_EQ(server.requests().last().raw, c.request); // byte for byte
    }
    // With the routes, queue and handler all cleared, /page now gets a 404.
    server.clearScript();
    Client client(server.port());
    client.send("GET /page HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return client.closed; }));
    EXPECT_TRUE(client.received.startsWith("HTTP/1.1 404 Not Found\r\n"));
}

TEST(LoopbackHttpServer, ServesSeveralRequestsOnOneConnection)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    Reply keep = Reply::ok("one");
    // This keeps the connection open for the second pipelined request. The second reply closes it
    // by default, which ends the wait.
    keep.closeAfterReply = false;
    server.enqueue("/a", keep);
    server.enqueue("/a", Reply::ok("two"));
    Client client(server.port());
    client.send("GET /a HTTP/1.1\r\n\r\nGET /a HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return client.closed; }));
    EXPECT_EQ(client.received, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 3\r\n\r\none"
                               "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 3\r\n\r\ntwo");
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[0].connection, server.requests()[1].connection);
}

TEST(LoopbackHttpServer, DelaysSplitsDropsAndSilence)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    Reply split = Reply::rawBytes("first|second");
    split.splitAt = {6};
    split.splitDelayMs = 250;
    // The timeline expected is 100 ms before any bytes, then "first|" (the first 6 bytes), then
    // 250 ms later "second". The checks allow 10 ms of slack (90) and 20 ms of slack (330).
    split.delayMs = 100;
    server.route("/split", split);
    Reply cut = Reply::ok(QByteArray(1000, 'c'));
    // The connection closes after 20 bytes of the status line and headers, so no body arrives.
    cut.closeAfterBytes = 20;
    server.route("/cut", cut);
    Reply silent;
    silent.neverAnswer = true;
    server.route("/silent", silent);

    QElapsedTimer clock;
    clock.start();
    Client a(server.port());
    a.send("GET /split HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return !a.received.isEmpty(); }));
    EXPECT_GE(clock.elapsed(), 90);
    EXPECT_EQ(a.reads.first(), "first|");
    ASSERT_TRUE(waitUntil([&] { return a.closed; }));
    EXPECT_EQ(a.received, "first|second");
    EXPECT_GE(clock.elapsed(), 330);

    Client b(server.port());
    b.send("GET /cut HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] { return b.closed; }));
    EXPECT_EQ(b.received, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream").left(20));

    Client c(server.port());
    c.send("GET /silent HTTP/1.1\r\n\r\n");
    // Three requests on this server, counting a and b. Only the silent one is still connected.
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_FALSE(waitUntil([&] { return c.closed || !c.received.isEmpty(); }, 300));
    EXPECT_EQ(server.openConnections(), 1);
    server.closeAllConnections();
    EXPECT_TRUE(waitUntil([&] { return c.closed; }));
}

TEST(LoopbackHttpServer, GeneratedBodyStreamsWithoutBeingHeld)
{
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    // 24 << 20 = 25165824 bytes.
    const qint64 size = 24 << 20;
    Reply big = Reply::ok("head-of-body:");
    big.generatedBodySize = size;
    server.route("/big", big);

    Client client(server.port());
    client.send("GET /big HTTP/1.1\r\n\r\n");
    // The client reads nothing for a while: the server must stop at its
    // write window instead of queueing the whole body.
    client.socket.setReadBufferSize(64 * 1024);
    // The read buffer is capped at 64 KiB and nothing is connected to readyRead, so the client
    // takes nothing in and the server's writes must stall.
    QObject::disconnect(&client.socket, &QIODevice::readyRead, nullptr, nullptr);
    ASSERT_TRUE(server.waitForRequests(1));
    // This only runs the event loop for 300 ms.
    waitUntil([] { return false; }, 300);
    EXPECT_LT(server.bytesSent(), size / 2);

    QObject::connect(&client.socket, &QIODevice::readyRead, [&] { client.received += client.socket.readAll(); });
    // Bytes buffered before reconnecting, and any left at close, are read by hand.
    client.received += client.socket.readAll();
    ASSERT_TRUE(waitUntil([&] { return client.closed; }, 60000));
    client.received += client.socket.readAll();
    // 17 is the length of "\r\n\r\nhead-of-body:" (4 + 13). If the text is missing, indexOf gives
    // -1, so start is 16 and fails the next check.
    const qsizetype start = client.received.indexOf("\r\n\r\nhead-of-body:") + 17;
    ASSERT_GT(start, 17);
    ASSERT_EQ(client.received.size() - start, size);
    QByteArray expected(size, 0);
    LoopbackHttpServer::generatedBytes(0, expected.data(), size);
    EXPECT_TRUE(client.received.mid(start) == expected);
    // Index 251 * 3 + 7 = 760. The single-byte function must agree with the bulk one that starts
    // at offset 0.
    EXPECT_EQ(LoopbackHttpServer::generatedByte(251 * 3 + 7), expected[251 * 3 + 7]);
    // The length counts the 13-byte head too: 25165824 + 13 = 25165837.
    EXPECT_TRUE(client.received.contains("Content-Length: " + QByteArray::number(size + 13)));
}

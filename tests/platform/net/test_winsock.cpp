/*
 * Tests net::Winsock, a socket that raises Connected, DataArrival, Closed and Error events,
 * against a LoopbackHttpServer reached through a HostMap entry for files.example. Connect returns
 * at once. The events come later from the event loop, which waitUntil keeps running. Recorder logs
 * each event together with the socket's state at that moment, so the tests check both the order of
 * events and the states. The cases cover a peer close, connection failures, closing and
 * reconnecting from inside a handler, and a reset versus an orderly close.
 */
#include "tests/support/ScopedHostMapping.h"
#include "platform/net/HostMap.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/WaitUntil.h"
#include "platform/net/Winsock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using testsupport::LoopbackHttpServer;
using testsupport::waitUntil;

namespace {

// Everything the socket raised, in order.
struct Recorder
{
    explicit Recorder(net::Winsock& ws)
    {
        QObject::connect(&ws, &net::Winsock::Connected, [this, &ws] { events << QStringLiteral("connect:%1").arg(ws.State()); });
        QObject::connect(&ws, &net::Winsock::DataArrival, [this, &ws](qint64 n) {
            events << QStringLiteral("data");
            counts << n;
            // Reading in the handler empties the socket's buffer, so the counts can be summed
            // against data. With readOnArrival off, the bytes stay in the socket.
            if (readOnArrival)
                data += ws.GetData();
        });
        QObject::connect(&ws, &net::Winsock::Closed, [this, &ws] { events << QStringLiteral("close:%1").arg(ws.State()); });
        QObject::connect(&ws, &net::Winsock::Error, [this, &ws](int number, const QString& desc) {
            events << QStringLiteral("error:%1").arg(ws.State());
            errorNumber = number;
            errorText = desc;
        });
    }
    // Events carry a state suffix, so has matches a prefix.
    bool has(const QString& prefix) const
    {
        for (const QString& e : events)
            if (e.startsWith(prefix))
                return true;
        return false;
    }

    QStringList events;
    QList<qint64> counts;
    QByteArray data;
    bool readOnArrival = true;
    int errorNumber = 0;
    QString errorText;
};

class WinsockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // The mapping points files.example at this server's port. TearDown removes it so the
        // process-wide map keeps nothing after the test.
        net::TestHostMap::set("files.example", "127.0.0.1", server.port());
    }
    void TearDown() override { net::TestHostMap::remove("files.example"); }

    LoopbackHttpServer server;
    net::Winsock ws;
    // rec is declared after ws, so it is built after the socket it connects to and destroyed
    // before it.
    Recorder rec{ws};
};

} // namespace

TEST_F(WinsockTest, ConnectsByMappedNameSendsAndReceivesThenSeesPeerClose)
{
    server.route("/x", LoopbackHttpServer::Reply::ok("hello body"));
    EXPECT_EQ(ws.State(), net::sckClosed);
    ws.Connect("files.example", "80");
    // The state leaves sckClosed inside Connect, but the events are only raised later.
    EXPECT_NE(ws.State(), net::sckClosed);
    EXPECT_TRUE(rec.events.isEmpty()); // events come later, never inside Connect
    ASSERT_TRUE(waitUntil([&] { return rec.has("connect"); }));
    EXPECT_EQ(rec.events.first(), QStringLiteral("connect:%1").arg(net::sckConnected));
    // RemoteHost and RemotePort report what Connect was given, not the mapped address.
    EXPECT_EQ(ws.RemoteHost(), "files.example"); // the name given, not where it went
    EXPECT_EQ(ws.RemotePort(), "80");

    const QByteArray request = "GET /x HTTP/1.1\r\nHost: files.example\r\n\r\n";
    ASSERT_TRUE(ws.SendData(QString::fromLatin1(request)));
    ASSERT_TRUE(waitUntil([&] { return rec.has("close"); }));

    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests()[0].raw, request);
    EXPECT_TRUE(rec.data.startsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(rec.data.endsWith("\r\n\r\nhello body"));
    qint64 sum = 0;
    for (qint64 n : rec.counts)
        sum += n;
    EXPECT_EQ(sum, rec.data.size()); // each count is what GetData then took
    // Closed is raised in sckClosing, because the peer has closed but this side is still open.
    // Only Close moves the socket to sckClosed.
    EXPECT_EQ(rec.events.last(), QStringLiteral("close:%1").arg(net::sckClosing));
    EXPECT_EQ(ws.State(), net::sckClosing);
    ws.Close();
    EXPECT_EQ(ws.State(), net::sckClosed);
}

TEST_F(WinsockTest, DataLeftUnreadStaysReadableAfterPeerClose)
{
    server.route("/x", LoopbackHttpServer::Reply::ok("kept"));
    rec.readOnArrival = false;
    QObject::connect(&ws, &net::Winsock::Connected, [&] { ws.SendData(QByteArray("GET /x HTTP/1.1\r\n\r\n")); });
    ws.Connect("files.example", "80");
    ASSERT_TRUE(waitUntil([&] { return rec.has("close"); }));
    // BytesReceived counts the unread bytes. GetData takes all of them, which brings the count
    // back to 0.
    EXPECT_GT(ws.BytesReceived(), 0);
    EXPECT_TRUE(ws.GetData().endsWith("kept"));
    EXPECT_EQ(ws.BytesReceived(), 0);
}

TEST_F(WinsockTest, FailuresComeAsErrorEventsAndTheSocketCanConnectAgain)
{
    // The mapping points at a port where nothing listens, so the connection is refused.
    net::ScopedHostMapping refused("nobody.example", LoopbackHttpServer::closedPort());

    struct Case
    {
        QString host;
        QString port;
    };
    // A refused connection, a scheme left in the host (never sent to a
    // resolver), a port that is no number, a name nobody mapped.
    const Case cases[] = {
        {"nobody.example", "80"}, {"https:", "80"}, {"files.example", "eighty"}, {"unmapped.example", "80"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host.toStdString() + ":" + c.port.toStdString());
        rec.events.clear();
        ws.Connect(c.host, c.port);
        EXPECT_TRUE(rec.events.isEmpty());
        ASSERT_TRUE(waitUntil([&] { return rec.has("error"); }));
        // Each failure raises exactly one event, Error in sckError, with a nonzero number and a
        // text. In that state SendData refuses to send.
        EXPECT_EQ(rec.events, QStringList{QStringLiteral("error:%1").arg(net::sckError)});
        EXPECT_FALSE(rec.errorText.isEmpty());
        EXPECT_NE(rec.errorNumber, 0);
        EXPECT_FALSE(ws.SendData(QByteArray("x")));
    }
    // None of the failing cases reached the server.
    EXPECT_EQ(server.connectionCount(), 0);

    // Left in its error state, the socket connects again without a Close.
    rec.events.clear();
    ws.Connect("files.example", "80");
    ASSERT_TRUE(waitUntil([&] { return rec.has("connect"); }));
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST_F(WinsockTest, CloseAndReconnectFromInsideAnEventLeaveNothingOfTheOldConnection)
{
    // The first connection streams a long body slowly; the second answers at once.
    LoopbackHttpServer::Reply slow = LoopbackHttpServer::Reply::ok("");
    // The body is 4 MiB (4 << 20) and goes out in pieces with 30 ms pauses, so the first
    // DataArrival comes long before the end.
    slow.generatedBodySize = 4 << 20;
    slow.splitAt = {200, 400, 600};
    slow.splitDelayMs = 30;
    server.enqueue("/slow", slow);
    server.route("/fast", LoopbackHttpServer::Reply::ok("fast"));
    QObject::disconnect(&ws, nullptr, nullptr, nullptr); // this test reads for itself
    QByteArray second;
    int connects = 0;
    bool switched = false;
    QObject::connect(&ws, &net::Winsock::Connected, [&] {
        ++connects;
        ws.SendData(QByteArray(connects == 1 ? "GET /slow HTTP/1.1\r\n\r\n" : "GET /fast HTTP/1.1\r\n\r\n"));
    });
    // On the first arrival the handler closes and reconnects from inside the event. Close must
    // reach sckClosed at once, and all later data must come from the second connection.
    QObject::connect(&ws, &net::Winsock::DataArrival, [&](qint64) {
        const QByteArray d = ws.GetData();
        if (!switched) {
            switched = true;
            ws.Close();
            EXPECT_EQ(ws.State(), net::sckClosed);
            ws.Connect("files.example", "80");
            return;
        }
        second += d;
    });
    int closes = 0;
    QObject::connect(&ws, &net::Winsock::Closed, [&] { ++closes; });
    ws.Connect("files.example", "80");
    // Only the second connection's peer close counts. The Close called from this side raises no
    // Closed event, which the final wait confirms.
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    EXPECT_EQ(connects, 2);
    EXPECT_TRUE(second.startsWith("HTTP/1.1 200 OK")) << second.left(40).constData();
    EXPECT_TRUE(second.endsWith("fast"));
    // Nothing more arrives from the dropped connection.
    EXPECT_FALSE(waitUntil([&] { return closes > 1 || !ws.GetData().isEmpty(); }, 300));
}

TEST_F(WinsockTest, PeerResetIsAnErrorAndAnOrderlyCloseIsNot)
{
    using Reply = LoopbackHttpServer::Reply;
    struct Case
    {
        const char* name;
        qint64 sendBytes; // of the reply, then the connection ends
        bool reset;
        QString last;
    };
    const Case cases[] = {
        {"close after data", 30, false, QStringLiteral("close:%1").arg(net::sckClosing)},
        {"close before any byte", 0, false, QStringLiteral("close:%1").arg(net::sckClosing)},
        {"reset after data", 30, true, QStringLiteral("error:%1").arg(net::sckError)},
        {"reset before any byte", 0, true, QStringLiteral("error:%1").arg(net::sckError)},
    };
    QObject::connect(&ws, &net::Winsock::Connected, [&] { ws.SendData(QByteArray("GET /r HTTP/1.1\r\n\r\n")); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.events.clear();
        rec.data.clear();
        rec.errorNumber = 0;
        Reply r = Reply::ok(QByteArray(1000, 'b'));
        // The server sends that many bytes of the reply, headers included, then closes the
        // connection, or resets it if reset is set.
        r.closeAfterBytes = c.sendBytes;
        r.resetOnClose = c.reset;
        server.enqueue("/r", r);
        ws.Connect("files.example", "80");
        ASSERT_TRUE(waitUntil([&] { return rec.has("close") || rec.has("error"); }));
        EXPECT_EQ(rec.events.last(), c.last) << rec.events.join(" ").toStdString();
        // At most connect, one data event and the ending are expected, so a late fourth event
        // would show up here.
        EXPECT_FALSE(waitUntil([&] { return rec.events.size() > 3; }, 100)) << rec.events.join(" ").toStdString();
        if (c.reset) {
            // 10054 is the Windows Sockets number for a connection reset. The text comes from the
            // host's strerror for ECONNRESET.
            EXPECT_EQ(rec.errorNumber, 10054);
            EXPECT_EQ(rec.errorText, QString::fromLocal8Bit(strerror(ECONNRESET)));
        }
        if (!c.reset) { // a reset may drop what was on its way; a close never does
            EXPECT_EQ(rec.data.size(), c.sendBytes);
        }
    }
}

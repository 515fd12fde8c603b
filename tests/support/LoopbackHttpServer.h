#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace testsupport {

// A scripted HTTP server on 127.0.0.1 (port chosen by the system) for tests.
// It runs on the test's thread: wait for what it does with waitFor... or a
// nested event loop, never by sleeping.
//
// Replies are chosen per request, first match wins:
//   1. the queue of one-shot replies for the request's Host and path
//      (enqueue), then the one for its path on any host;
//   2. the fixed reply for Host and path (route), then for path on any host;
//   3. the handler (setHandler);
//   4. "404 Not Found".
// A path "*" matches every path. Paths are compared without the query unless
// the route's path holds a "?"; hosts without letter case and without port.
// So one server can play several services by their Host header.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray raw;     // every byte of the request as received (head and body)
        QByteArray method;  // "GET"
        QByteArray target;  // "/dir/f.zip?x=1", as in the request line
        QByteArray version; // "HTTP/1.1"
        QList<Header> headers;
        QByteArray body;
        int connection = 0; // 1 for the server's first connection, 2 for the next...

        // The first header of that name (letter case ignored), or empty.
        QByteArray header(const QByteArray& name) const;
        // The Host header without its port, in lower case.
        QString host() const;
        // The target without its query.
        QString path() const;
    };

    struct Reply
    {
        int status = 200;
        QByteArray reason; // empty: the usual text for the status
        QList<Header> headers;
        QByteArray body;
        // Adds "Content-Length" when no header of that name is given.
        bool addContentLength = true;

        // Sent exactly as it stands in place of status line, headers and body.
        std::optional<QByteArray> raw;

        // A body of this many bytes made on the fly (generatedByte), appended
        // after `body` (after `raw` too); it is never held in memory whole.
        qint64 generatedBodySize = 0;

        // Waits before the first byte is sent (real milliseconds).
        int delayMs = 0;
        // Splits the reply into writes at these byte offsets of the whole
        // reply, with splitDelayMs between writes.
        QList<qint64> splitAt;
        int splitDelayMs = 0;
        // Drips the first dripUntil bytes of the reply in writes of dripEvery
        // bytes, with splitDelayMs between them (0: no drip). The writes go
        // out at once (no coalescing by the sender).
        qint64 dripEvery = 0;
        qint64 dripUntil = 4096;
        // Closes the connection after this many bytes of the reply (< 0: no).
        qint64 closeAfterBytes = -1;
        // Where the connection is closed, it is reset instead (RST, not FIN).
        bool resetOnClose = false;
        // Reads and records the request, then sends nothing and keeps the
        // connection open.
        bool neverAnswer = false;
        // Closes the connection once the reply is sent; otherwise the next
        // request on it is served.
        bool closeAfterReply = true;

        // Convenience builders.
        static Reply ok(const QByteArray& body, const QByteArray& contentType = "application/octet-stream");
        static Reply status404();
        static Reply redirect(int status, const QByteArray& location);
        static Reply rawBytes(const QByteArray& bytes);
        Reply& header(const QByteArray& name, const QByteArray& value);
    };

    using Handler = std::function<Reply(const Request&)>;

    explicit LoopbackHttpServer(QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    // Listens on 127.0.0.1, port 0. False when that fails.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:port"
    QString baseUrl() const;

    void route(const QString& path, const Reply& reply);
    void route(const QString& host, const QString& path, const Reply& reply);
    void enqueue(const QString& path, const Reply& reply);
    void enqueue(const QString& host, const QString& path, const Reply& reply);
    void setHandler(Handler handler);
    // Drops routes, queues and the handler (not the recorded requests).
    void clearScript();

    // Every complete request received so far, in order of arrival.
    const QList<Request>& requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    void clearRequests() { m_requests.clear(); }
    // Connections accepted so far, and how many are open now.
    int connectionCount() const { return m_connectionCount; }
    int openConnections() const;
    // Bytes of reply data handed to the sockets so far.
    qint64 bytesSent() const { return m_bytesSent; }
    // Program-clock time (forms::TimeSource) of the last reply write or
    // close; 0 before any.
    qint64 lastActivityMs() const { return m_lastActivityMs; }

    // Run the event loop until the condition holds; false on time-out.
    bool waitForRequests(int count, int timeoutMs = 20000);
    bool waitForConnections(int count, int timeoutMs = 20000);
    // Until every connection the server accepted has been closed.
    bool waitForAllClosed(int timeoutMs = 20000);

    // Closes every open connection at once.
    void closeAllConnections();

    // A loopback port where nothing listens (connections are refused).
    static quint16 closedPort();

    // The generated body: byte at offset i, and a run of them.
    static char generatedByte(qint64 offset);
    static void generatedBytes(qint64 offset, char* out, qint64 count);

Q_SIGNALS:
    void requestReceived(int index);

private:
    struct Connection;

    void onNewConnection();
    void onReadyRead(const std::shared_ptr<Connection>& c);
    void serveNext(std::shared_ptr<Connection> c);
    void pump(std::shared_ptr<Connection> c);
    void resumeLater(const std::shared_ptr<Connection>& c, int ms);
    void finish(const std::shared_ptr<Connection>& c);
    void resetWhenFlushed(const std::shared_ptr<Connection>& c);
    Reply choose(const Request& r);
    QByteArray build(const Reply& reply) const;
    static bool pathMatches(const QString& routePath, const Request& r);

    struct Route
    {
        QString host; // lower case; empty = any
        QString path;
        Reply reply;
    };

    QTcpServer* m_server;
    std::deque<Route> m_queue;
    QList<Route> m_routes;
    Handler m_handler;
    QList<Request> m_requests;
    QHash<QTcpSocket*, std::shared_ptr<Connection>> m_connections;
    int m_connectionCount = 0;
    qint64 m_bytesSent = 0;
    qint64 m_lastActivityMs = 0;
};

} // namespace testsupport

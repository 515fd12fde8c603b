/*
 * Serves scripted HTTP replies over loopback sockets, one Connection record per accepted socket
 * held in m_connections. Bytes pile up in the connection's inbox until serveNext can cut a whole
 * request, record it and pick a reply with choose. The reply is then streamed by pump in bounded
 * chunks, pausing at split offsets through resumeLater, until finish closes or resets the socket
 * or turns to the next request waiting in the inbox. A socket's busy and waiting flags decide
 * whether bytesWritten may call pump, and each timer finds its connection again by socket, so a
 * connection that has gone stops its pending work.
 */
#include "tests/support/LoopbackHttpServer.h"

#include "tests/support/WaitUntil.h"

#include "platform/forms/TimeSource.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

#include <sys/socket.h>

namespace testsupport {
namespace {

// How much reply data may wait in a socket's write buffer; keeps generated
// bodies from piling up in memory when the client reads slowly.
constexpr qint64 kWriteWindow = 1 << 20;
// Size of one write; a chunk also stops at the next split offset, so with the 1 MiB window about
// sixteen full chunks can be queued at once.
constexpr qint64 kWriteChunk = 64 * 1024;

// Statuses not listed get "Status" so the status line always carries some reason text;
// Reply::reason overrides it.
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Drops the port and lowers the case: "Example.COM:8080" gives "example.com" and "[::1]:80" gives
// "::1". A "[" with no "]" comes back whole.
QString hostOnly(const QByteArray& value)
{
    QString host = QString::fromLatin1(value.trimmed()).toLower();
    if (host.startsWith(u'[')) {
        const qsizetype end = host.indexOf(u']');
        return end < 0 ? host : host.mid(1, end - 1);
    }
    const qsizetype colon = host.indexOf(u':');
    return colon < 0 ? host : host.left(colon);
}

} // namespace

// Per-socket state. Callbacks capture only the socket and look this record up again, so once the
// socket is removed from m_connections they stop.
struct LoopbackHttpServer::Connection
{
    QPointer<QTcpSocket> socket;
    int index = 0;
    QByteArray inbox;     // received and not yet taken as a request
    // While set, new bytes only accumulate in inbox. A neverAnswer reply leaves it set, so later
    // requests on that connection are never parsed.
    bool busy = false;    // a reply is on its way (or never will be)
    Reply reply;
    QByteArray prefix;    // the reply's bytes before its generated body
    // Prefix plus generated body, cut down to closeAfterBytes when that is smaller.
    qint64 total = 0;     // bytes of this reply to send
    qint64 sent = 0;
    // Consumed from the front by pump as each offset is reached.
    QList<qint64> splits; // offsets where a write ends, ascending
    // While set, bytesWritten does not pump; only the timer from resumeLater resumes the reply.
    bool waiting = false; // between two split writes, or before the first
    bool closeWhenSent = false;
};

// Linear search in arrival order, so a repeated header answers its first value.
QByteArray LoopbackHttpServer::Request::header(const QByteArray& name) const
{
    for (const Header& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QString LoopbackHttpServer::Request::host() const
{
    return hostOnly(header("Host"));
}

// "/dir/f.zip?x=1" gives "/dir/f.zip".
QString LoopbackHttpServer::Request::path() const
{
    const qsizetype q = target.indexOf('?');
    return QString::fromLatin1(q < 0 ? target : target.left(q));
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::ok(const QByteArray& body, const QByteArray& contentType)
{
    Reply r;
    r.status = 200;
    r.headers.append(Header("Content-Type", contentType));
    r.body = body;
    return r;
}

LoopbackHttpServer::Reply LoopbackHttpServer::Reply::status404()
{
    Reply r;
    r.status = 404;
    r.headers.append(Header("Content-Type", "text/html"));
    r.body = "<html><body>Not Found</body></html>";
    return r;
}

// No body is set; build still adds "Content-Length: 0" because addContentLength defaults to true.
LoopbackHttpServer::Reply LoopbackHttpServer::Reply::redirect(int status, const QByteArray& location)
{
    Reply r;
    r.status = status;
    r.headers.append(Header("Location", location));
    return r;
}

// build ignores status and headers for such a reply, but pump still appends any generated body
// after these bytes.
LoopbackHttpServer::Reply LoopbackHttpServer::Reply::rawBytes(const QByteArray& bytes)
{
    Reply r;
    r.raw = bytes;
    return r;
}

// Appends, so a name given twice is sent twice; returns the reply so calls can be chained.
LoopbackHttpServer::Reply& LoopbackHttpServer::Reply::header(const QByteArray& name, const QByteArray& value)
{
    headers.append(Header(name, value));
    return *this;
}

LoopbackHttpServer::LoopbackHttpServer(QObject* parent) : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // Drops every socket's connections to this object before aborting it, so no handler runs while
    // the server is being destroyed.
    closeAllConnections();
}

bool LoopbackHttpServer::listen()
{
    // Port 0 lets the system choose a free port; read it back with port().
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void LoopbackHttpServer::route(const QString& path, const Reply& reply)
{
    route(QString(), path, reply);
}

// A second route for the same lowered host and exact path replaces the reply in place and keeps
// its position in the search order.
void LoopbackHttpServer::route(const QString& host, const QString& path, const Reply& reply)
{
    const QString h = host.toLower();
    for (Route& r : m_routes) {
        if (r.host == h && r.path == path) {
            r.reply = reply;
            return;
        }
    }
    m_routes.append(Route{h, path, reply});
}

void LoopbackHttpServer::enqueue(const QString& path, const Reply& reply)
{
    enqueue(QString(), path, reply);
}

// Duplicates are kept; choose takes the earliest match and erases it, so each entry answers one
// request.
void LoopbackHttpServer::enqueue(const QString& host, const QString& path, const Reply& reply)
{
    m_queue.push_back(Route{host.toLower(), path, reply});
}

void LoopbackHttpServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void LoopbackHttpServer::clearScript()
{
    m_queue.clear();
    m_routes.clear();
    m_handler = nullptr;
}

int LoopbackHttpServer::openConnections() const
{
    int n = 0;
    for (const auto& c : m_connections) {
        if (c->socket && c->socket->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

bool LoopbackHttpServer::waitForRequests(int count, int timeoutMs)
{
    return waitUntil([&] { return requestCount() >= count; }, timeoutMs);
}

bool LoopbackHttpServer::waitForConnections(int count, int timeoutMs)
{
    return waitUntil([&] { return connectionCount() >= count; }, timeoutMs);
}

// Connections leave the map on disconnected and in resetWhenFlushed, so an empty map means all are
// closed.
bool LoopbackHttpServer::waitForAllClosed(int timeoutMs)
{
    return waitUntil([&] { return m_connections.isEmpty(); }, timeoutMs);
}

// The map is copied and cleared first, and each socket is disconnected from this before abort, so
// the disconnected handler never runs for these sockets; deleteLater covers a call made from
// inside one of their signals.
void LoopbackHttpServer::closeAllConnections()
{
    const auto all = m_connections;
    m_connections.clear();
    for (const auto& c : all) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
            c->socket->deleteLater();
        }
    }
}

// The probe stops listening when it goes out of scope. If listen fails, serverPort reports 0.
quint16 LoopbackHttpServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // free again once the probe is gone
}

// Offset 300: 300 % 251 = 49, 300 / 251 = 1, so the byte is 49 ^ 1 = 48. The pattern repeats every
// 64256 bytes.
char LoopbackHttpServer::generatedByte(qint64 offset)
{
    // Period 251 * 256: a byte shifted by any small amount shows.
    return char((offset % 251) ^ ((offset / 251) & 0xFF));
}

// Gives the same bytes as generatedByte without a division per byte. From offset 250 the run
// starts 250 ^ 0 = 250, then mod wraps to 0 and high becomes 1, giving 0 ^ 1 = 1.
void LoopbackHttpServer::generatedBytes(qint64 offset, char* out, qint64 count)
{
    qint64 mod = offset % 251;
    qint64 high = (offset / 251) & 0xFF;
    for (qint64 i = 0; i < count; ++i) {
        out[i] = char(mod ^ high);
        if (++mod == 251) {
            mod = 0;
            high = (high + 1) & 0xFF;
        }
    }
}

void LoopbackHttpServer::onNewConnection()
{
    // Drains every pending connection. Indexes count from 1 across the server's life.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto c = std::make_shared<Connection>();
        c->socket = socket;
        c->index = ++m_connectionCount;
        m_connections.insert(socket, c);
        connect(socket, &QIODevice::readyRead, this, [this, socket] {
            if (auto c = m_connections.value(socket))
                onReadyRead(c);
        });
        // Refills the write window only for a reply in progress that is not paused between splits.
        connect(socket, &QIODevice::bytesWritten, this, [this, socket] {
            auto c = m_connections.value(socket);
            if (c && c->busy && !c->waiting)
                pump(c);
        });
        connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
        // Data that arrived before readyRead was connected would otherwise wait for the next
        // packet.
        if (socket->bytesAvailable() > 0)
            onReadyRead(c);
    }
}

void LoopbackHttpServer::onReadyRead(const std::shared_ptr<Connection>& c)
{
    c->inbox += c->socket->readAll();
    if (!c->busy)
        serveNext(c);
}

void LoopbackHttpServer::serveNext(std::shared_ptr<Connection> c)
{
    // Nothing is parsed until the blank line ending the head has arrived. Header lines without a
    // colon, or with one in the first position, are skipped.
    const qsizetype headEnd = c->inbox.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return;
    Request r;
    const QList<QByteArray> lines = c->inbox.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.target = first.value(1);
    r.version = first.value(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append(Header(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
    }
    // A missing or unreadable Content-Length counts as 0. With the head ending at 100 and
    // Content-Length 10, need is 100 + 4 + 10 = 114.
    const qint64 bodyLength = qMax<qint64>(0, r.header("Content-Length").toLongLong());
    const qint64 need = headEnd + 4 + bodyLength;
    if (c->inbox.size() < need)
        return;
    r.raw = c->inbox.left(need);
    r.body = r.raw.mid(headEnd + 4);
    r.connection = c->index;
    // Bytes past this request stay in the inbox for finish to serve next.
    c->inbox.remove(0, need);

    m_requests.append(r);
    Q_EMIT requestReceived(int(m_requests.size()) - 1);
    // A slot on requestReceived may have closed the connection, so the record is checked again
    // before answering.
    if (!c->socket || !m_connections.contains(c->socket.data()))
        return;

    c->reply = choose(r);
    c->busy = true;
    if (c->reply.neverAnswer)
        return;
    c->prefix = build(c->reply);
    c->total = c->prefix.size() + qMax<qint64>(0, c->reply.generatedBodySize);
    c->closeWhenSent = c->reply.closeAfterReply;
    // With total 1000 and closeAfterBytes 300, only 300 bytes go out and the connection is closed.
    if (c->reply.closeAfterBytes >= 0 && c->reply.closeAfterBytes < c->total) {
        c->total = c->reply.closeAfterBytes;
        c->closeWhenSent = true;
    }
    c->sent = 0;
    c->splits.clear();
    // Offsets at 0 or at or beyond total would produce empty writes, so they are dropped.
    for (qint64 at : c->reply.splitAt) {
        if (at > 0 && at < c->total)
            c->splits.append(at);
    }
    if (c->reply.dripEvery > 0) {
        c->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // With dripEvery 100, dripUntil 4096 and total 1000, splits fall at 100, 200, up to 900.
        // LowDelayOption disables Nagle's coalescing so each drip leaves as its own segment.
        for (qint64 at = c->reply.dripEvery; at < qMin(c->total, c->reply.dripUntil); at += c->reply.dripEvery)
            c->splits.append(at);
    }
    // pump only looks at the first split, so the list must be ascending and without repeats.
    std::sort(c->splits.begin(), c->splits.end());
    c->splits.erase(std::unique(c->splits.begin(), c->splits.end()), c->splits.end());
    // Even with no delay the first write goes through the event loop with waiting set, so a
    // bytesWritten in between cannot start pump early.
    resumeLater(c, qMax(0, c->reply.delayMs));
}

void LoopbackHttpServer::resumeLater(const std::shared_ptr<Connection>& c, int ms)
{
    c->waiting = true;
    QPointer<QTcpSocket> socket = c->socket;
    // Captures the socket, not the record: a removed or deleted socket turns the timer into a
    // no-op.
    QTimer::singleShot(ms, this, [this, socket] {
        auto c = socket ? m_connections.value(socket.data()) : nullptr;
        if (!c)
            return; // the connection went meanwhile
        c->waiting = false;
        pump(c);
    });
}

void LoopbackHttpServer::pump(std::shared_ptr<Connection> c)
{
    QTcpSocket* socket = c->socket;
    if (!socket)
        return;
    // Each pass writes at most one chunk that ends before the next split. A chunk that would cross
    // the prefix's end takes only prefix bytes, and the next pass generates body bytes counted
    // from the prefix's end.
    while (c->sent < c->total) {
        const qint64 segmentEnd = c->splits.isEmpty() ? c->total : c->splits.first();
        if (c->sent == segmentEnd) {
            // A split: let this write reach the client before the next one.
            c->splits.removeFirst();
            resumeLater(c, qMax(1, c->reply.splitDelayMs)); // before the flush: it may report bytes written
            socket->flush();
            return;
        }
        // Back-pressure: with 1 MiB already queued, the loop stops until the socket reports bytes
        // written.
        if (socket->bytesToWrite() >= kWriteWindow)
            return; // bytesWritten brings us back
        const qint64 n = qMin(kWriteChunk, segmentEnd - c->sent);
        QByteArray chunk;
        if (c->sent < c->prefix.size()) {
            chunk = c->prefix.mid(c->sent, qMin<qint64>(n, c->prefix.size() - c->sent));
        } else {
            chunk.resize(n);
            generatedBytes(c->sent - c->prefix.size(), chunk.data(), n);
        }
        socket->write(chunk);
        c->sent += chunk.size();
        m_bytesSent += chunk.size();
        m_lastActivityMs = forms::TimeSource::nowMs();
    }
    finish(c);
}

// Without a close the connection returns to idle and serveNext picks up any pipelined request
// already in the inbox.
void LoopbackHttpServer::finish(const std::shared_ptr<Connection>& c)
{
    if (!c->socket)
        return;
    if (c->closeWhenSent) {
        m_lastActivityMs = forms::TimeSource::nowMs();
        if (c->reply.resetOnClose) {
            resetWhenFlushed(c);
            return;
        }
        c->socket->disconnectFromHost(); // after the pending data has gone out
        return;
    }
    c->busy = false;
    c->prefix.clear();
    serveNext(c);
}

// Polls every 5 ms until the write buffer has drained, then sets SO_LINGER to zero and aborts. The
// record is removed first, so the connection counts as closed at once.
void LoopbackHttpServer::resetWhenFlushed(const std::shared_ptr<Connection>& c)
{
    QTcpSocket* socket = c->socket;
    if (socket->bytesToWrite() > 0) {
        // The data first, so the client sees it before the reset.
        socket->flush();
        QPointer<QTcpSocket> guard = socket;
        QTimer::singleShot(5, this, [this, guard] {
            if (auto c = guard ? m_connections.value(guard.data()) : nullptr)
                resetWhenFlushed(c);
        });
        return;
    }
    // A zero linger time makes close send RST instead of FIN.
    const linger l{1, 0};
    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    m_connections.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

// Both one-shot passes come before the fixed routes, so a queued reply for any host beats a fixed
// route for this host.
LoopbackHttpServer::Reply LoopbackHttpServer::choose(const Request& r)
{
    const QString host = r.host();
    // One-shot replies: this host's first, then any host's.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
            const bool hostOk = pass == 0 ? (!it->host.isEmpty() && it->host == host) : it->host.isEmpty();
            if (hostOk && pathMatches(it->path, r)) {
                Reply reply = it->reply;
                m_queue.erase(it);
                return reply;
            }
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (const Route& route : m_routes) {
            const bool hostOk = pass == 0 ? (!route.host.isEmpty() && route.host == host) : route.host.isEmpty();
            if (hostOk && pathMatches(route.path, r))
                return route.reply;
        }
    }
    if (m_handler)
        return m_handler(r);
    return Reply::status404();
}

// A route path holding "?" must equal the whole target, query included; "/a?x=1" does not match
// "/a?x=2".
bool LoopbackHttpServer::pathMatches(const QString& routePath, const Request& r)
{
    if (routePath == QLatin1String("*"))
        return true;
    if (routePath.contains(u'?'))
        return routePath == QString::fromLatin1(r.target);
    return routePath == r.path();
}

// Raw bytes are returned untouched. Otherwise headers keep their given order, and a Content-Length
// given under any letter case suppresses the added one, which counts body plus generated bytes: a
// 10-byte body with 100 generated gives 110.
QByteArray LoopbackHttpServer::build(const Reply& reply) const
{
    if (reply.raw)
        return *reply.raw;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                     + (reply.reason.isEmpty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
    bool hasLength = false;
    for (const Header& h : reply.headers) {
        hasLength = hasLength || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
        out += h.first + ": " + h.second + "\r\n";
    }
    if (!hasLength && reply.addContentLength) {
        const qint64 length = reply.body.size() + qMax<qint64>(0, reply.generatedBodySize);
        out += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    out += "\r\n";
    out += reply.body;
    return out;
}

} // namespace testsupport

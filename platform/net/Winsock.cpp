/*
 * Implements the socket control over a raw non-blocking POSIX descriptor driven by
 * QSocketNotifiers. Connect checks the port, maps the host through HostMap, then either queues a
 * connect to a literal address or starts a QHostInfo look-up. connectNext tries the addresses in
 * turn; onWritable completes the connect and starts reading. onReadable fills the inbox up to the
 * read window, and flush drains the outbox. m_serial, bumped by detach, lets queued callbacks and
 * code after an emitted signal notice a Close or new Connect in between.
 */
#include "platform/net/Winsock.h"

#include "platform/net/HostMap.h"

#include <QHostInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {
namespace {

// Error numbers the socket control reports.
constexpr int sckInvalidArgument = 10014;
constexpr int sckNetworkUnreachable = 10051;
constexpr int sckConnectionAborted = 10053;
constexpr int sckConnectionReset = 10054;
constexpr int sckTimedout = 10060;
constexpr int sckConnectionRefused = 10061;
constexpr int sckHostNotFound = 11001;

// At most this much received data waits in our buffer; the rest stays with the
// kernel until it is taken, so a fast peer cannot grow our memory.
constexpr qsizetype kReadWindow = 1 << 20;
// Each recv asks for at most 256 KiB, so filling the 1 MiB window takes at least four reads.
constexpr qsizetype kReadStep = 256 * 1024;

// Any errno not listed becomes sckInvalidArgument.
int errorNumber(int err)
{
    switch (err) {
    case ECONNREFUSED:
        return sckConnectionRefused;
    case ECONNRESET:
    case EPIPE:
        return sckConnectionReset;
    case ETIMEDOUT:
        return sckTimedout;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
        return sckNetworkUnreachable;
    case ECONNABORTED:
        return sckConnectionAborted;
    default:
        return sckInvalidArgument;
    }
}

QString errorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A name a resolver could be asked about; anything else (a scheme left in an
// address, blanks) fails at once instead of reaching the resolver.
bool plausibleHost(const QString& host)
{
    // A name over 253 characters cannot be a DNS name.
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Literal addresses skip the character check, so IPv6 colons pass here.
    if (!QHostAddress(host).isNull())
        return true;
    for (const QChar ch : host) {
        const char16_t u = ch.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
                        || u == '.' || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

Winsock::Winsock(QObject* parent) : QObject(parent) {}

Winsock::~Winsock()
{
    // detach aborts any look-up and closes the descriptor, so no callback outlives the object.
    detach();
}

void Winsock::Connect(const QString& RemoteHost, const QString& RemotePort)
{
    // Bumps the serial first, so queued work of the previous connection is dropped.
    detach();
    m_remoteHost = RemoteHost;
    m_remotePort = RemotePort;

    bool ok = false;
    // " 80 " is accepted after trimming; "0", "70000" and "http" fail later as invalid arguments.
    const uint port = RemotePort.trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        failLater(sckInvalidArgument, QStringLiteral("Invalid argument: port \"%1\"").arg(RemotePort));
        return;
    }
    const HostMap::Target target = HostMap::resolve(RemoteHost, quint16(port));
    if (!plausibleHost(target.host) || HostMap::refused(target)) {
        // The error names the host as given, not the mapped one.
        failLater(sckHostNotFound, QStringLiteral("Host not found: \"%1\"").arg(RemoteHost));
        return;
    }
    // Either the mapped port or, for an entry without one, the caller's.
    m_port = target.port;
    m_state = sckResolvingHost;
    const QHostAddress literal(target.host);
    if (!literal.isNull()) {
        m_addresses = {literal};
        // Connecting starts after Connect has returned, like a name look-up.
        const quint64 serial = m_serial;
        QMetaObject::invokeMethod(
            this,
            [this, serial] {
                // Comparing the captured serial lets a Close or Connect before this runs cancel
                // it.
                if (serial == m_serial)
                    connectNext();
            },
            Qt::QueuedConnection);
        return;
    }
    // The id lets onLookedUp ignore stale results and lets detach abort the look-up.
    m_lookupId = QHostInfo::lookupHost(target.host, this, &Winsock::onLookedUp);
}

void Winsock::onLookedUp(const QHostInfo& info)
{
    if (info.lookupId() != m_lookupId)
        return; // a look-up of a connection given up since
    m_lookupId = -1;
    m_addresses = info.addresses();
    if (info.error() != QHostInfo::NoError || m_addresses.isEmpty()) {
        fail(sckHostNotFound, QStringLiteral("Host not found: \"%1\"").arg(m_remoteHost));
        return;
    }
    connectNext();
}

void Winsock::connectNext()
{
    // Closes the descriptor of a previous address attempt before the next one is tried.
    dropDescriptor();
    while (!m_addresses.isEmpty()) {
        const QHostAddress address = m_addresses.takeFirst();
        sockaddr_storage sa{};
        socklen_t len = 0;
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto* in = reinterpret_cast<sockaddr_in*>(&sa);
            in->sin_family = AF_INET;
            in->sin_port = htons(m_port);
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            len = sizeof(sockaddr_in);
        } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&sa);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(m_port);
            const Q_IPV6ADDR a = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, &a, sizeof a);
            in6->sin6_scope_id = address.scopeId().toUInt();
            len = sizeof(sockaddr_in6);
        } else {
            // An address that is neither IPv4 nor IPv6 is skipped.
            continue;
        }
        const int fd = ::socket(sa.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_lastConnectError = errno;
            continue;
        }
        // A non-blocking connect normally answers EINPROGRESS; any other failure records errno and
        // moves on to the next address.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), len) != 0 && errno != EINPROGRESS) {
            m_lastConnectError = errno;
            ::close(fd);
            continue;
        }
        // Connected or on its way: the descriptor turns writable either way.
        m_fd = fd;
        m_state = sckConnecting;
        m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &Winsock::onWritable);
        return;
    }
    // With no error recorded, for example when every address was skipped, the failure reads as
    // refused.
    const int err = m_lastConnectError ? m_lastConnectError : ECONNREFUSED;
    fail(errorNumber(err), errorText(err));
}

void Winsock::onWritable()
{
    if (m_state == sckConnecting) {
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR holds the outcome of the asynchronous connect.
        if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
            err = errno;
        if (err != 0) {
            m_lastConnectError = err;
            connectNext(); // the next address, or the failure
            return;
        }
        // The write notifier is kept but disabled; flush enables it again when send would block.
        m_writeNotifier->setEnabled(false);
        m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &Winsock::onReadable);
        m_state = sckConnected;
        Q_EMIT Connected();
        return;
    }
    // Once connected, writability means there is room to send more of the outbox.
    flush();
}

void Winsock::onReadable()
{
    // A snapshot to tell whether the DataArrival handler closed or reconnected the socket.
    const quint64 serial = m_serial;
    const qsizetype before = m_inbox.size();
    int err = 0;
    bool eof = false;
    while (m_inbox.size() < kReadWindow) {
        const qsizetype at = m_inbox.size();
        const qsizetype room = qMin(kReadStep, kReadWindow - at);
        // The buffer grows by room and then shrinks to what recv really read; a failed recv (-1)
        // leaves it at its old size.
        m_inbox.resize(at + room);
        const ssize_t n = ::recv(m_fd, m_inbox.data() + at, size_t(room), 0);
        m_inbox.resize(at + qMax<qsizetype>(0, n));
        if (n > 0)
            continue;
        // 0 is an orderly close; EAGAIN ends the loop quietly and leaves further data in the
        // kernel.
        if (n == 0)
            eof = true;
        else if (errno == EINTR)
            continue;
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            err = errno;
        break;
    }
    // A full window waits until GetData makes room.
    if (m_readNotifier && (eof || err || m_inbox.size() >= kReadWindow))
        m_readNotifier->setEnabled(false);

    if (m_inbox.size() > before) {
        Q_EMIT DataArrival(m_inbox.size());
        // After a Close or new Connect inside the handler, the members belong to the new state, so
        // nothing more is reported.
        if (serial != m_serial)
            return;
    }
    // A read error fails even after data was delivered; end of file is reported only while
    // connected, so Closed comes once.
    if (err) {
        fail(errorNumber(err), errorText(err));
    } else if (eof && m_state == sckConnected) {
        // m_peerClosed keeps GetData from enabling reading again.
        m_peerClosed = true;
        m_state = sckClosing;
        Q_EMIT Closed();
    }
}

bool Winsock::SendData(const QByteArray& data)
{
    // In sckClosing, after the peer closed, nothing can be sent.
    if (m_fd < 0 || m_state != sckConnected)
        return false;
    // New bytes go behind any still queued, keeping their order.
    m_outbox += data;
    flush();
    return true;
}

bool Winsock::SendData(const QString& text)
{
    return SendData(text.toLocal8Bit());
}

void Winsock::flush()
{
    while (!m_outbox.isEmpty()) {
        // MSG_NOSIGNAL turns writing to a closed peer into EPIPE instead of a SIGPIPE.
        const ssize_t n = ::send(m_fd, m_outbox.constData(), size_t(m_outbox.size()), MSG_NOSIGNAL);
        if (n >= 0) {
            // A partial send removes only what went out, and the loop sends the rest.
            m_outbox.remove(0, n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        // Reported after the sender's call returns, as the reader would.
        const int err = errno;
        // dropDescriptor also clears the outbox; the Error comes from failLater.
        dropDescriptor();
        failLater(errorNumber(err), errorText(err));
        return;
    }
    // With nothing left to send, writability is no longer watched.
    if (m_writeNotifier)
        m_writeNotifier->setEnabled(false);
}

QByteArray Winsock::GetData()
{
    QByteArray out;
    // The swap hands over the buffer and leaves the inbox empty; reading that a full window paused
    // resumes.
    out.swap(m_inbox);
    if (m_readNotifier && m_state == sckConnected && !m_peerClosed)
        m_readNotifier->setEnabled(true);
    return out;
}

qint64 Winsock::BytesReceived() const
{
    return m_inbox.size();
}

void Winsock::fail(int number, const QString& description)
{
    dropDescriptor();
    m_addresses.clear();
    m_state = sckError;
    Q_EMIT Error(number, description);
}

void Winsock::failLater(int number, const QString& description)
{
    // Until the deferred Error the state is sckResolvingHost, so SendData refuses in the meantime.
    m_state = sckResolvingHost;
    const quint64 serial = m_serial;
    QMetaObject::invokeMethod(
        this,
        [this, serial, number, description] {
            if (serial == m_serial)
                fail(number, description);
        },
        Qt::QueuedConnection);
}

void Winsock::dropDescriptor()
{
    // The notifiers may be the ones whose signal is running: they go later.
    for (QSocketNotifier** n : {&m_readNotifier, &m_writeNotifier}) {
        // disconnect keeps an activation already on its way from reaching this object.
        if (*n) {
            (*n)->setEnabled(false);
            (*n)->disconnect(this);
            (*n)->deleteLater();
            *n = nullptr;
        }
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // The inbox is kept, so data received before a failure stays readable through GetData.
    m_outbox.clear();
}

void Winsock::detach()
{
    // The bump invalidates every queued lambda and every post-signal serial check.
    ++m_serial;
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    dropDescriptor();
    m_addresses.clear();
    // Unlike dropDescriptor, detach also discards received data.
    m_inbox.clear();
    m_peerClosed = false;
    m_lastConnectError = 0;
    m_state = sckClosed;
}

void Winsock::Close()
{
    // Close is detach alone, so no event follows it.
    detach();
}

} // namespace net

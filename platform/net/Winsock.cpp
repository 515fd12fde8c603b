#include "platform/net/Winsock.h"

#include "platform/net/HostMap.h"

#include <QHostAddress>
#include <QTcpSocket>


namespace net {
namespace {

// Error numbers the socket control reports.
constexpr int sckInvalidArgument = 10014;
constexpr int sckNetworkUnreachable = 10051;
constexpr int sckConnectionReset = 10054;
constexpr int sckTimedout = 10060;
constexpr int sckConnectionRefused = 10061;
constexpr int sckHostNotFound = 11001;

// At most this much received data waits in our buffer; the rest stays with the
// kernel until it is taken, so a fast peer cannot grow our memory.
constexpr qint64 kReadWindow = 1 << 20;

int errorNumber(QAbstractSocket::SocketError e)
{
    switch (e) {
    case QAbstractSocket::ConnectionRefusedError:
        return sckConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return sckHostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return sckTimedout;
    case QAbstractSocket::NetworkError:
        return sckNetworkUnreachable;
    case QAbstractSocket::RemoteHostClosedError:
        return sckConnectionReset;
    default:
        return sckInvalidArgument;
    }
}

// A name a resolver could be asked about; anything else (a scheme left in an
// address, blanks) fails at once instead of reaching the resolver.
bool plausibleHost(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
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

bool isLoopback(const QString& host)
{
    const QHostAddress address(host);
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
           || (!address.isNull() && address.isLoopback());
}

// Set for every test run, so that a forgotten host mapping never leaves the machine.
bool loopbackOnly()
{
    static const bool on = qEnvironmentVariableIntValue("HAULWISE_LOOPBACK_ONLY") == 1;
    return on;
}

} // namespace

Winsock::Winsock(QObject* parent) : QObject(parent) {}

Winsock::~Winsock()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void Winsock::Connect(const QString& RemoteHost, const QString& RemotePort)
{
    detach();
    m_remoteHost = RemoteHost;
    m_remotePort = RemotePort;

    bool ok = false;
    const uint port = RemotePort.trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 65535) {
        raiseError(sckInvalidArgument, QStringLiteral("Invalid argument: port \"%1\"").arg(RemotePort));
        return;
    }
    const HostMap::Target target = HostMap::resolve(RemoteHost, quint16(port));
    if (!plausibleHost(target.host) || (loopbackOnly() && !isLoopback(target.host))) {
        raiseError(sckHostNotFound, QStringLiteral("Host not found: \"%1\"").arg(RemoteHost));
        return;
    }

    auto* socket = new QTcpSocket(this);
    socket->setReadBufferSize(kReadWindow);
    attach(socket);
    m_state = sckResolvingHost;
    socket->connectToHost(target.host, target.port);
}

void Winsock::attach(QTcpSocket* socket)
{
    m_socket = socket;
    connect(socket, &QAbstractSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::ConnectingState && m_state == sckResolvingHost)
            m_state = sckConnecting;
    });
    connect(socket, &QAbstractSocket::connected, this, [this] {
        m_state = sckConnected;
        Q_EMIT Connected();
    });
    connect(socket, &QIODevice::readyRead, this, [this, socket] {
        const qint64 n = socket->bytesAvailable();
        if (n > 0)
            Q_EMIT DataArrival(n);
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this] {
        if (m_state != sckConnected)
            return;
        m_state = sckClosing;
        Q_EMIT Closed();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
        // An orderly close by the peer arrives as Closed, not as an error.
        if (e == QAbstractSocket::RemoteHostClosedError && m_state == sckConnected)
            return;
        m_state = sckError;
        Q_EMIT Error(errorNumber(e), socket->errorString());
    });
}

void Winsock::detach()
{
    ++m_serial;
    if (m_socket) {
        QTcpSocket* old = m_socket;
        m_socket = nullptr;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    m_state = sckClosed;
}

void Winsock::raiseError(int number, const QString& description)
{
    // As for a failed connection, the event comes after Connect has returned;
    // a Close or Connect before then cancels it.
    m_state = sckResolvingHost;
    const quint64 serial = m_serial;
    QMetaObject::invokeMethod(
        this,
        [this, serial, number, description] {
            if (serial != m_serial)
                return;
            m_state = sckError;
            Q_EMIT Error(number, description);
        },
        Qt::QueuedConnection);
}

bool Winsock::SendData(const QByteArray& data)
{
    if (!m_socket || m_state != sckConnected)
        return false;
    return m_socket->write(data) == data.size();
}

bool Winsock::SendData(const QString& text)
{
    return SendData(text.toLocal8Bit());
}

QByteArray Winsock::GetData()
{
    return m_socket ? m_socket->readAll() : QByteArray();
}

qint64 Winsock::BytesReceived() const
{
    return m_socket ? m_socket->bytesAvailable() : 0;
}

void Winsock::Close()
{
    detach();
}

} // namespace net

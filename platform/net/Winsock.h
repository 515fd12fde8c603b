#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;

namespace net {

// Socket states as the socket control reports them.
enum StateConstants : int {
    sckClosed = 0,
    sckOpen = 1,
    sckListening = 2,
    sckConnectionPending = 3,
    sckResolvingHost = 4,
    sckHostResolved = 5,
    sckConnecting = 6,
    sckConnected = 7,
    sckClosing = 8, // the peer has closed; unread data may remain
    sckError = 9,
};

// The TCP client socket control. Connects to a host and a port given as text,
// resolving the host through the HostMap (only where the connection goes
// changes; RemoteHost keeps the name given). Its events are raised on the
// user-interface thread, synchronously (a handler may Close or Connect the
// socket again from inside).
//
// Every Connect uses a fresh connection: nothing of an earlier one (data on
// its way, its late events) reaches the handlers after Close or a new Connect.
class Winsock : public QObject
{
    Q_OBJECT
public:
    explicit Winsock(QObject* parent = nullptr);
    ~Winsock() override;

    int State() const { return m_state; }
    QString RemoteHost() const { return m_remoteHost; }
    QString RemotePort() const { return m_remotePort; }

    // Starts connecting; the outcome comes as Connected or Error. A socket
    // that is not closed (also one in its error state) is reset first.
    void Connect(const QString& RemoteHost, const QString& RemotePort);

    // Queues bytes for sending; a text goes out in the locale's 8-bit
    // encoding. False (nothing sent) unless connected.
    bool SendData(const QByteArray& data);
    bool SendData(const QString& text);

    // Takes every byte received so far (also after the peer has closed).
    QByteArray GetData();
    // Bytes received and not taken yet.
    qint64 BytesReceived() const;

    // Drops the connection at once; pending data is discarded. The state
    // becomes sckClosed; no event follows.
    void Close();

    // With HAULWISE_LOOPBACK_ONLY=1 in the environment (every test run) a
    // connection whose mapped target is not a loopback address fails as "host
    // not found" before any name is looked up.

Q_SIGNALS:
    // The connection is open.
    void Connected();
    // New data arrived; bytesTotal is what GetData would return now.
    void DataArrival(qint64 bytesTotal);
    // The peer closed the connection (state sckClosing).
    void Closed();
    // Connecting or the connection failed (state sckError).
    void Error(int Number, const QString& Description);

private:
    void attach(QTcpSocket* socket);
    void detach();
    void raiseError(int number, const QString& description);

    QPointer<QTcpSocket> m_socket;
    int m_state = sckClosed;
    QString m_remoteHost;
    QString m_remotePort;
    quint64 m_serial = 0; // bumped by every Close and Connect
};

} // namespace net

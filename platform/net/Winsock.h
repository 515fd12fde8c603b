#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QHostInfo;
class QSocketNotifier;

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
//
// The socket is read here, not by a library socket, so that an orderly close
// by the peer (Closed) is told apart from a reset, a broken pipe or a timed-out
// connection (Error). At most a bounded window of received data waits here;
// the rest stays with the kernel until GetData takes what is held.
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

    // A connection the host map refuses (HostMap::refused) fails as "host not
    // found" before any name is looked up.

Q_SIGNALS:
    // The connection is open.
    void Connected();
    // New data arrived; bytesTotal is what GetData would return now.
    void DataArrival(qint64 bytesTotal);
    // The peer closed the connection in order (state sckClosing); data not
    // taken yet stays readable.
    void Closed();
    // Connecting failed, or the connection broke: reset, broken pipe, timed
    // out (state sckError).
    void Error(int Number, const QString& Description);

private:
    void onLookedUp(const QHostInfo& info);
    void connectNext();
    void onWritable();
    void onReadable();
    void flush();
    // Drops the connection and raises Error at once.
    void fail(int number, const QString& description);
    // As fail, but after the current call has returned (never inside Connect
    // or SendData); a Close or Connect before then cancels it.
    void failLater(int number, const QString& description);
    void dropDescriptor();
    void detach();

    int m_fd = -1;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QList<QHostAddress> m_addresses; // still to try, in order
    quint16 m_port = 0;
    int m_lookupId = -1;
    QByteArray m_inbox;  // received, not taken; at most the read window
    QByteArray m_outbox; // queued, not sent yet
    bool m_peerClosed = false;
    int m_lastConnectError = 0;

    int m_state = sckClosed;
    QString m_remoteHost;
    QString m_remotePort;
    quint64 m_serial = 0; // bumped by every Close and Connect
};

} // namespace net

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkCookieJar;
class QNetworkReply;

namespace net {

// Turns a UTF-8 body into text piece by piece as it arrives, so no turn of the
// event loop decodes a whole big page. Wherever the pieces are cut, the text is
// the one the whole body decoded at once gives: an initial byte-order mark is
// dropped, a bad byte is U+FFFD; a character cut off by the body's end is one
// U+FFFD per byte (AtEnd::Replace, as QString::fromUtf8) or nothing
// (AtEnd::Drop, as a decoder for a named UTF-8 charset).
class BodyDecoder
{
public:
    enum class AtEnd { Replace, Drop };

    explicit BodyDecoder(AtEnd atEnd = AtEnd::Replace) : m_atEnd(atEnd) {}

    // Decodes the part of body not decoded yet, up to its last whole character.
    // body is the same body each time, grown by what came since.
    void feed(QByteArrayView body);
    // Decodes the rest: body is complete.
    void finish(QByteArrayView body);
    const QString& text() const { return m_text; }
    void reserve(qsizetype bytes) { m_text.reserve(bytes); }

private:
    QString m_text;
    qsizetype m_done = 0; // bytes of the body decoded so far
    AtEnd m_atEnd;
};

// The page-request object the service handlers use: one asynchronous HTTP
// request at a time, opened, given headers, sent, then polled through
// readyState until it is 4 (complete). It follows redirects itself (at most
// 20) and keeps the cookies it is given between the requests of one object.
//
// Host names go through the host map: a mapped host is reached at its loopback
// address while the request still names the original host in its Host header,
// redirects to other mapped hosts included. Cookies are kept per original host.
//
// A network failure (refused, reset, too many redirects) completes the request
// with status 0, so a caller that waits for readyState 4 always gets there.
class XMLHTTP : public QObject
{
    Q_OBJECT
public:
    enum State {
        UNINITIALIZED = 0,
        LOADING = 1,     // opened
        LOADED = 2,      // sent
        INTERACTIVE = 3, // the reply has begun
        COMPLETED = 4
    };

    static constexpr int MaxRedirects = 20;
    // A reply body beyond this ends the request as a failure (status 0): a
    // page never needs more, and an endless reply must not fill the memory.
    static constexpr qint64 MaxReplyBytes = qint64(16) << 20;

    explicit XMLHTTP(QObject* parent = nullptr);
    ~XMLHTTP() override;

    // Starts a new request; a request still running on this object is dropped.
    // Only asynchronous use is supported: bAsync false is refused. False when the
    // address is not an absolute http or https address.
    bool open(const QString& method, const QString& url, bool bAsync = true);
    // Only between open and send. Later values of the same name replace earlier ones.
    void setRequestHeader(const QString& name, const QString& value);
    // Returns at once; false when nothing was opened. The body goes out as UTF-8.
    bool send(const QString& body = QString());
    bool send(const QByteArray& body);

    int readyState() const { return m_readyState; }
    // The HTTP status of the final reply once complete; 0 before, and after a network failure.
    int status() const { return m_readyState == COMPLETED ? m_status : 0; }
    // The body of the final reply, decoded by its charset (UTF-8 when none is given).
    QString responseText() const;
    QByteArray responseBody() const { return m_readyState == COMPLETED ? m_body : QByteArray(); }
    // The description of a network failure, empty after a reply came.
    QString errorString() const { return m_error; }

    void abort();

Q_SIGNALS:
    // Every change of readyState; a waiter quits its loop on this.
    void readyStateChange();

private:
    void startHop();
    // Takes what the reply has, at most a slice a turn of the event loop (the
    // rest in the next turns), and completes the hop once all is taken.
    void pump(QNetworkReply* reply);
    void onFinished();
    // How this hop's body becomes text, from its Content-Type.
    void chooseDecoding(QNetworkReply* reply);
    void finish(int status, const QString& error);
    void setState(int state);
    void dropReply();

    QNetworkAccessManager* m_manager = nullptr;
    QNetworkCookieJar* m_cookies = nullptr;
    QPointer<QNetworkReply> m_reply;

    QString m_method;
    QUrl m_url; // the address of the current hop, as the caller sees it
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_sendBody;
    int m_redirects = 0;

    int m_readyState = UNINITIALIZED;
    int m_status = 0;
    QByteArray m_body;
    QByteArray m_contentType;
    QString m_error;

    // Set while a pump is queued, so readyRead does not add work to the turn.
    bool m_pumpQueued = false;
    bool m_replyFinished = false; // the current hop's reply has finished
    bool m_decodingChosen = false;
    // Decoded as the body comes (UTF-8), else the whole body at the end.
    bool m_decodeAsItComes = true;
    BodyDecoder m_decoder;
};

} // namespace net

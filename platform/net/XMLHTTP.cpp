#include "platform/net/XMLHTTP.h"

#include "platform/net/HostMap.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <algorithm>

namespace net {
namespace {

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttpLevelError(QNetworkReply::NetworkError e)
{
    // Qt turns 4xx and 5xx replies into these; they are answers, not failures.
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
        || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError)
        || e == QNetworkReply::ProtocolInvalidOperationError;
}

QByteArray hostHeader(const QUrl& url)
{
    QString host = url.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int defaultPort = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += QLatin1Char(':') + QString::number(url.port());
    return host.toLatin1();
}

// As browsers read an http address: a backslash before the query or the
// fragment is a slash ("http://host\file" asks for "/file").
QString withBrowserSlashes(const QString& url)
{
    const QString trimmed = url.trimmed();
    if (!trimmed.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
        && !trimmed.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)) {
        return url;
    }
    QString out = trimmed;
    for (QChar& ch : out) {
        if (ch == u'?' || ch == u'#')
            break;
        if (ch == u'\\')
            ch = u'/';
    }
    return out;
}

} // namespace

XMLHTTP::XMLHTTP(QObject* parent) : QObject(parent)
{
    m_manager = new QNetworkAccessManager(this);
    // Connections go where the host map says, straight, like the socket control's.
    m_manager->setProxy(QNetworkProxy::NoProxy);
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Cookies are kept by the caller's host names, not by the loopback address a
    // mapped host really goes to, so the jar is fed by hand.
    m_cookies = new QNetworkCookieJar(this);
}

XMLHTTP::~XMLHTTP()
{
    dropReply();
}

bool XMLHTTP::open(const QString& method, const QString& url, bool bAsync)
{
    dropReply();
    m_headers.clear();
    m_sendBody.clear();
    m_redirects = 0;
    m_status = 0;
    m_body.clear();
    m_decoder = BodyDecoder();
    m_contentType.clear();
    m_error.clear();
    m_readyState = UNINITIALIZED;

    const QUrl u(withBrowserSlashes(url), QUrl::TolerantMode);
    const QString scheme = u.scheme().toLower();
    if (!bAsync || method.trimmed().isEmpty() || !u.isValid() || u.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        return false;
    }
    m_method = method.trimmed().toUpper();
    m_url = u;
    setState(LOADING);
    return true;
}

void XMLHTTP::setRequestHeader(const QString& name, const QString& value)
{
    if (m_readyState != LOADING)
        return;
    const QByteArray key = name.toLatin1();
    for (auto& h : m_headers) {
        if (h.first.compare(key, Qt::CaseInsensitive) == 0) {
            h.second = value.toLatin1();
            return;
        }
    }
    m_headers.append({key, value.toLatin1()});
}

bool XMLHTTP::send(const QString& body)
{
    return send(body.toUtf8());
}

bool XMLHTTP::send(const QByteArray& body)
{
    if (m_readyState != LOADING)
        return false;
    m_sendBody = body;
    setState(LOADED);
    startHop();
    return true;
}

void XMLHTTP::startHop()
{
    QUrl target = m_url;
    const QString scheme = m_url.scheme().toLower();
    const quint16 port = quint16(m_url.port(scheme == QLatin1String("https") ? 443 : 80));
    const HostMap::Target t = HostMap::resolve(m_url.host(), port);
    if (HostMap::refused(t)) {
        QMetaObject::invokeMethod(
            this, [this] { finish(0, QStringLiteral("Host not found")); }, Qt::QueuedConnection);
        return;
    }
    const bool mapped = t.host.compare(m_url.host(), Qt::CaseInsensitive) != 0 || t.port != port;
    if (mapped) {
        target.setHost(t.host);
        target.setPort(t.port);
    }

    QNetworkRequest req(target);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setRawHeader("Host", hostHeader(m_url));
    for (const auto& h : m_headers) {
        // The length on the wire is always the body's own: a wrong count from a
        // caller would leave the connection out of step.
        if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        req.setRawHeader(h.first, h.second);
    }
    const QList<QNetworkCookie> cookies = m_cookies->cookiesForUrl(m_url);
    if (!cookies.isEmpty())
        req.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookies));

    QNetworkReply* reply = nullptr;
    if (m_method != QLatin1String("GET") && m_method != QLatin1String("HEAD"))
        reply = m_manager->sendCustomRequest(req, m_method.toLatin1(), m_sendBody);
    else
        reply = m_manager->sendCustomRequest(req, m_method.toLatin1());
    m_reply = reply;
    m_body.clear();
    m_replyFinished = false;
    m_decodingChosen = false;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply != m_reply)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxReplyBytes) {
            dropReply();
            finish(0, QStringLiteral("Reply too large"));
            return;
        }
        chooseDecoding(reply);
        // Room for what is announced, so a big body is not moved as it grows.
        if (length.isValid() && length.toLongLong() > 0) {
            m_body.reserve(qsizetype(length.toLongLong()));
            if (m_decodeAsItComes)
                m_decoder.reserve(qsizetype(length.toLongLong()));
        }
        if (m_readyState == LOADED)
            setState(INTERACTIVE);
    });
    // Read as it comes, so the cap holds whatever the reply says of its size.
    connect(reply, &QIODevice::readyRead, this, [this, reply] {
        if (reply == m_reply && !m_pumpQueued)
            pump(reply);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply != m_reply)
            return;
        m_replyFinished = true;
        if (!m_pumpQueued)
            pump(reply);
    });
}

void XMLHTTP::chooseDecoding(QNetworkReply* reply)
{
    if (m_decodingChosen)
        return;
    m_decodingChosen = true;
    QByteArray charset;
    const QList<QByteArray> parts = reply->rawHeader("Content-Type").split(';');
    for (const QByteArray& part : parts) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            charset = p.mid(8).trimmed().replace('"', "");
    }
    // responseText's rules: a charset Qt can decode, else UTF-8.
    BodyDecoder::AtEnd atEnd = BodyDecoder::AtEnd::Replace;
    m_decodeAsItComes = true;
    if (!charset.isEmpty()) {
        const auto named = QStringConverter::encodingForName(charset.constData());
        if (named == QStringConverter::Utf8)
            atEnd = BodyDecoder::AtEnd::Drop;
        else if (QStringDecoder(charset.constData()).isValid())
            m_decodeAsItComes = false;
    }
    m_decoder = BodyDecoder(atEnd);
}

void XMLHTTP::pump(QNetworkReply* reply)
{
    // Decoding a big body whole would hold the window's thread for as long; a
    // slice a turn lets timers and clicks in between.
    constexpr qint64 kSlice = 512 * 1024;
    if (reply != m_reply)
        return;
    m_pumpQueued = false;
    chooseDecoding(reply);
    const qint64 take = std::min({reply->bytesAvailable(), kSlice, MaxReplyBytes + 1 - qint64(m_body.size())});
    if (take > 0) {
        const qsizetype had = m_body.size();
        m_body.resize(had + qsizetype(take));
        const qint64 got = reply->read(m_body.data() + had, take);
        m_body.resize(had + qsizetype(std::max<qint64>(got, 0)));
    }
    if (m_body.size() > MaxReplyBytes) {
        dropReply();
        finish(0, QStringLiteral("Reply too large"));
        return;
    }
    if (m_decodeAsItComes)
        m_decoder.feed(m_body);
    if (reply->bytesAvailable() > 0) {
        m_pumpQueued = true;
        QMetaObject::invokeMethod(this, [this, reply] { pump(reply); }, Qt::QueuedConnection);
        return;
    }
    if (m_replyFinished)
        onFinished();
}

void XMLHTTP::onFinished()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError err = reply->error();
    if (!statusAttr.isValid() || (err != QNetworkReply::NoError && !isHttpLevelError(err))) {
        finish(0, reply->errorString());
        return;
    }
    const int status = statusAttr.toInt();

    const QVariant setCookies = reply->header(QNetworkRequest::SetCookieHeader);
    if (setCookies.isValid())
        m_cookies->setCookiesFromUrl(setCookies.value<QList<QNetworkCookie>>(), m_url);

    const QByteArray location = reply->rawHeader("Location");
    if (isRedirect(status) && !location.isEmpty()) {
        if (++m_redirects > MaxRedirects) {
            finish(0, QStringLiteral("Too many redirects"));
            return;
        }
        const QUrl next = m_url.resolved(QUrl::fromEncoded(location.trimmed(), QUrl::TolerantMode));
        const QString scheme = next.scheme().toLower();
        if (!next.isValid() || next.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            finish(0, QStringLiteral("Bad redirect address"));
            return;
        }
        // As browsers do: 303, and 301/302 after a POST, go on as a GET without the body.
        if (status == 303 || ((status == 301 || status == 302) && m_method == QLatin1String("POST"))) {
            if (m_method != QLatin1String("HEAD"))
                m_method = QStringLiteral("GET");
            m_sendBody.clear();
            m_headers.removeIf([](const QPair<QByteArray, QByteArray>& h) {
                return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0
                    || h.first.compare("Content-Length", Qt::CaseInsensitive) == 0;
            });
        }
        m_url = next;
        startHop();
        return;
    }

    // A body shorter than announced was cut off, whatever the connection
    // said at its end. (A compressed body is counted before decoding.)
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray coding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (length.isValid() && (coding.isEmpty() || coding == "identity") && m_body.size() < length.toLongLong()) {
        finish(0, QStringLiteral("Reply cut short"));
        return;
    }
    m_contentType = reply->rawHeader("Content-Type");
    if (m_decodeAsItComes)
        m_decoder.finish(m_body);
    finish(status, QString());
}

void XMLHTTP::finish(int status, const QString& error)
{
    m_status = status;
    m_error = error;
    if (status == 0) {
        m_body.clear();
        m_decoder = BodyDecoder();
    }
    setState(COMPLETED);
}

void XMLHTTP::setState(int state)
{
    if (m_readyState == state)
        return;
    m_readyState = state;
    Q_EMIT readyStateChange();
}

void XMLHTTP::dropReply()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    m_pumpQueued = false;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void XMLHTTP::abort()
{
    dropReply();
    m_status = 0;
    m_body.clear();
    m_decoder = BodyDecoder();
    m_error.clear();
    m_readyState = UNINITIALIZED;
}

QString XMLHTTP::responseText() const
{
    if (m_readyState != COMPLETED)
        return QString();
    if (m_decodeAsItComes)
        return m_status == 0 ? QString() : m_decoder.text();
    QByteArray charset;
    const QList<QByteArray> parts = m_contentType.split(';');
    for (const QByteArray& part : parts) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            charset = p.mid(8).trimmed().replace('"', "");
    }
    QStringDecoder dec(charset.constData());
    return dec.decode(m_body);
}

// ---------------------------------------------------------------- BodyDecoder

namespace {

// Bytes of the UTF-8 sequence a byte begins, as the decoder reads it: 0 for a
// continuation byte; 1 for a byte that is a character or an error by itself.
int sequenceLength(uchar b)
{
    if (b < 0x80)
        return 1;
    if (b < 0xc0)
        return 0;
    if (b < 0xc2)
        return 1; // overlong, an error at once
    if (b < 0xe0)
        return 2;
    if (b < 0xf0)
        return 3;
    if (b < 0xf5)
        return 4;
    return 1;
}

// The end of body's last whole character: the last sequence start, when the
// bytes after it are fewer than it needs, else the body's end.
qsizetype wholeEnd(QByteArrayView body, qsizetype from)
{
    const qsizetype end = body.size();
    for (qsizetype i = end - 1; i >= from && i >= end - 4; --i) {
        const int n = sequenceLength(uchar(body[i]));
        if (n == 0)
            continue;
        return end - i < n ? i : end;
    }
    return end;
}

} // namespace

void BodyDecoder::feed(QByteArrayView body)
{
    const qsizetype end = wholeEnd(body, m_done);
    if (end <= m_done)
        return;
    // A byte-order mark is dropped only at the start of the body.
    QStringDecoder dec(QStringConverter::Utf8, m_done == 0
                                                   ? QStringConverter::Flag::Stateless
                                                   : QStringConverter::Flag::Stateless
                                                         | QStringConverter::Flag::ConvertInitialBom);
    const QByteArrayView piece = body.sliced(m_done, end - m_done);
    const qsizetype had = m_text.size();
    m_text.resize(had + piece.size()); // UTF-8 never gives more UTF-16 units than bytes
    QChar* const out = dec.appendToBuffer(m_text.data() + had, piece);
    m_text.resize(out - m_text.constData());
    m_done = end;
}

void BodyDecoder::finish(QByteArrayView body)
{
    feed(body);
    if (m_done >= body.size())
        return;
    // What is left is one character cut off by the end.
    if (m_atEnd == AtEnd::Replace) {
        QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless
                                                       | QStringConverter::Flag::ConvertInitialBom);
        m_text += dec.decode(body.sliced(m_done));
    }
    m_done = body.size();
}

} // namespace net

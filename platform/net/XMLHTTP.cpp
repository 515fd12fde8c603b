#include "platform/net/XMLHTTP.h"

#include "platform/net/HostMap.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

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
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply != m_reply)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxReplyBytes) {
            dropReply();
            finish(0, QStringLiteral("Reply too large"));
            return;
        }
        if (m_readyState == LOADED)
            setState(INTERACTIVE);
    });
    // Read as it comes, so the cap holds whatever the reply says of its size.
    connect(reply, &QIODevice::readyRead, this, [this, reply] {
        if (reply == m_reply)
            takeBody(reply);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        if (reply == m_reply)
            onFinished();
    });
}

bool XMLHTTP::takeBody(QNetworkReply* reply)
{
    m_body += reply->read(MaxReplyBytes + 1 - m_body.size());
    if (m_body.size() <= MaxReplyBytes)
        return true;
    dropReply();
    finish(0, QStringLiteral("Reply too large"));
    return false;
}

void XMLHTTP::onFinished()
{
    if (!takeBody(m_reply))
        return;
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
    finish(status, QString());
}

void XMLHTTP::finish(int status, const QString& error)
{
    m_status = status;
    m_error = error;
    if (status == 0)
        m_body.clear();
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
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

void XMLHTTP::abort()
{
    dropReply();
    m_status = 0;
    m_body.clear();
    m_error.clear();
    m_readyState = UNINITIALIZED;
}

QString XMLHTTP::responseText() const
{
    if (m_readyState != COMPLETED)
        return QString();
    QByteArray charset;
    const QList<QByteArray> parts = m_contentType.split(';');
    for (const QByteArray& part : parts) {
        const QByteArray p = part.trimmed();
        if (p.toLower().startsWith("charset="))
            charset = p.mid(8).trimmed().replace('"', "");
    }
    if (!charset.isEmpty()) {
        QStringDecoder dec(charset.constData());
        if (dec.isValid())
            return dec.decode(m_body);
    }
    return QString::fromUtf8(m_body);
}

} // namespace net

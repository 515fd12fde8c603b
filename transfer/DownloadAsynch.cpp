#include "transfer/DownloadAsynch.h"
#include "common/AppTexts.h"

#include "platform/forms/MsgBox.h"
#include "platform/forms/Timer.h"
#include "platform/net/Winsock.h"
#include "downloadlist/modFiles.h"

#include <QFile>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

const QString kTitle = AppTexts::Title;
const QString kConnectionError = ItemStatus::ConnectionError;
const QString kNotSet = QStringLiteral("URL is empty or LocalFile is net set, Download can not be started");

// Servers that loop their redirects would otherwise keep the control busy forever.
constexpr int kMaxRedirects = 20;

QString removeAll(QString text, const QString& what)
{
    return text.remove(what, Qt::CaseInsensitive);
}

// Splits "host/path" at its first "/"; false when there is none.
bool splitAddress(const QString& address, QString& host, QString& path)
{
    const qsizetype slash = address.indexOf(u'/');
    if (slash < 0)
        return false;
    host = address.left(slash);
    path = address.mid(slash + 1);
    return true;
}

// The name must stay inside the folder the caller meant: no ".." step may
// climb out of it, and the last piece must be a file name.
bool staysInFolder(const QString& path)
{
    const QStringList pieces = path.split(u'/');
    for (const QString& piece : pieces) {
        if (piece == QLatin1String(".."))
            return false;
    }
    const QString name = pieces.isEmpty() ? QString() : pieces.last();
    return !name.isEmpty() && name != QLatin1String(".");
}

QString systemError(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

bool isControl(uchar c)
{
    return c < 0x21 || c == 0x7F;
}

// Blanks and control characters may not reach the request line: they would
// split it or add lines of their own.
QByteArray encodePath(const QString& path)
{
    const QByteArray raw = path.toLocal8Bit();
    QByteArray out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const uchar c = uchar(ch);
        if (isControl(c)) {
            out += '%';
            out += "0123456789ABCDEF"[c >> 4];
            out += "0123456789ABCDEF"[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

bool hostHasControl(const QString& host)
{
    for (const QChar ch : host) {
        if (ch.unicode() < 0x21 || ch.unicode() == 0x7F)
            return true;
    }
    return false;
}

QString printable(QString text)
{
    for (QChar& ch : text) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            ch = u'?';
    }
    return text;
}

// Drops "." and ".." steps of a path (without its leading "/"); ".." never
// climbs above the root. The query is left alone.
QString removeDotSteps(const QString& path)
{
    const qsizetype q = path.indexOf(u'?');
    const QString query = q < 0 ? QString() : path.mid(q);
    const QStringList steps = (q < 0 ? path : path.left(q)).split(u'/');
    QStringList out;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const QString& step = steps[i];
        const bool last = i == steps.size() - 1;
        if (step == QLatin1String(".") || step == QLatin1String("..")) {
            if (step == QLatin1String("..") && !out.isEmpty())
                out.removeLast();
            if (last)
                out.append(QString()); // "a/.." names the folder: "a/"
            continue;
        }
        out.append(step);
    }
    return out.join(u'/') + query;
}

bool hasScheme(const QString& address)
{
    // "name:" before any "/", "?" or "#".
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address[i];
        if (c == u':')
            return i > 0;
        const bool schemeChar = c.isLetter() || (i > 0 && (c.isDigit() || c == u'+' || c == u'-' || c == u'.'));
        if (!schemeChar || c.unicode() > 0x7F)
            return false;
    }
    return false;
}

} // namespace

DownloadAsynch::DownloadAsynch(QObject* parent)
    : QObject(parent), WS(new net::Winsock(this)), tmrSpeed(new forms::Timer(this)), tmrWiat(new forms::Timer(this))
{
    tmrSpeed->setEnabled(false);
    tmrSpeed->setInterval(1000);
    tmrWiat->setEnabled(false);
    tmrWiat->setInterval(60000);
    tmrSpeed->onTimer = [this] { tmrSpeed_Timer(); };
    tmrWiat->onTimer = [this] { tmrWiat_Timer(); };

    connect(WS, &net::Winsock::Connected, this, &DownloadAsynch::WS_Connect);
    connect(WS, &net::Winsock::DataArrival, this, &DownloadAsynch::WS_DataArrival);
    connect(WS, &net::Winsock::Closed, this, &DownloadAsynch::WS_Close);
    connect(WS, &net::Winsock::Error, this, &DownloadAsynch::WS_Error);
}

DownloadAsynch::~DownloadAsynch()
{
    closeFile();
    releaseClaim();
}

void DownloadAsynch::StartDownload(int /*iIndex*/)
{
    // A transfer still running is dropped silently; its socket goes below.
    tmrSpeed->setEnabled(false);
    tmrWiat->setEnabled(false);
    closeFile();
    releaseClaim();
    ++m_generation;

    BytesReceived = 0;
    LastBytesReceived = 0;
    Speed = 0;
    IsFinished = false;
    AwaitingResponse = false;
    m_transferFile.clear();
    m_redirects = 0;
    m_head.reset();

    if (m_URL.isEmpty() || m_LocalFilePath.isEmpty()) {
        endTransfer(Ending::Error, kNotSet);
        return;
    }
    // A control character would make the name the system opens differ from
    // the one checked (a NUL cuts it short).
    if (!staysInFolder(m_LocalFilePath) || modFiles::HasControlCharacter(m_LocalFilePath)) {
        endTransfer(Ending::Error, QStringLiteral("Invalid file name: \"%1\"").arg(printable(m_LocalFilePath)));
        return;
    }

    const QString address = removeAll(m_URL, QStringLiteral("http://"));
    if (!splitAddress(address, RemoteHost, RemotePath) || hostHasControl(RemoteHost)) {
        const QString desc = QStringLiteral("Invalid address: \"%1\"").arg(printable(m_URL));
        endTransfer(Ending::Error, desc);
        forms::MsgBox(desc, forms::vbOKOnly, kTitle);
        return;
    }
    WS->Connect(RemoteHost, QStringLiteral("80"));
}

void DownloadAsynch::StopDownload()
{
    tmrSpeed->setEnabled(false);
    tmrWiat->setEnabled(false);
    // Closed also with an empty URL: a dropped connection must not keep
    // delivering data nobody reads.
    WS->Close();

    // The file is dealt with before the event, so that the event is the last
    // thing the stop does; only the stopped transfer's own file goes, even
    // when LocalFilePath has since been set for the next one.
    const bool inProgress = !m_transferFile.isEmpty() && !IsFinished;
    closeFile();
    if (inProgress && !m_URL.contains(QLatin1String("youtube"), Qt::CaseInsensitive))
        QFile::remove(m_transferFile); // unlink ignores the file's own read-only mode
    releaseClaim();
    IsFinished = true;
    AwaitingResponse = false;
    ++m_generation;
    Q_EMIT Stopped();
}

void DownloadAsynch::WS_Connect()
{
    if (IsFinished)
        return;
    QString failure;
    if (!openTarget(failure)) {
        endTransfer(Ending::Error, failure);
        return;
    }
    tmrWiat->setEnabled(true);
    AwaitingResponse = true;
    m_head.reset();
    m_chunked = false;
    m_chunks = ChunkedDecoder();
    m_limit = -1;
    const QByteArray request = "GET /" + encodePath(RemotePath) + " HTTP/1.1\r\n" + "Host: "
                               + RemoteHost.toLocal8Bit() + "\r\n" + "Accept: */*\r\n" + "\r\n";
    WS->SendData(request);
}

bool DownloadAsynch::openTarget(QString& failure)
{
    closeFile();
    const qsizetype slash = m_LocalFilePath.lastIndexOf(u'/');
    if (slash < 0) {
        // A bare name has no folder to go to; it must not land in whatever
        // the current directory happens to be.
        failure = QStringLiteral("Path not found: \"%1\"").arg(m_LocalFilePath);
        return false;
    }
    if (m_claim < 0) {
        if (slash > 0)
            modFiles::CreateFolderPath(m_LocalFilePath.left(slash));
        // Claimed at once, so that no other transfer takes the same name while
        // this one waits for its reply.
        m_claim = modFiles::ClaimUniqueFile(m_LocalFilePath, &failure);
        if (m_claim < 0)
            return false;
        m_transferFile = m_LocalFilePath;
    }
    // A redirect writes on into the file the first connection claimed. The
    // claim's own descriptor is written through: nothing can fail between
    // the claim and the write, which would leave the new file behind.
    m_file = m_claim;
    return true;
}

bool DownloadAsynch::appendToFile(const char* data, qint64 size, QString& failure)
{
    if (m_file < 0) {
        failure = QStringLiteral("Bad file name or number");
        return false;
    }
    while (size > 0) {
        const ssize_t n = ::write(m_file, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = QStringLiteral("Can not write \"%1\": %2").arg(m_LocalFilePath, systemError(errno));
            return false;
        }
        data += n;
        size -= n;
        BytesReceived += n;
    }
    return true;
}

void DownloadAsynch::closeFile()
{
    m_file = -1; // the descriptor is the claim's: it closes with the claim
}

void DownloadAsynch::releaseClaim()
{
    if (m_claim >= 0) {
        ::close(m_claim);
        m_claim = -1;
    }
}

void DownloadAsynch::WS_DataArrival(qint64 bytesTotal)
{
    if (IsFinished) {
        WS->Close();
        return;
    }
    // Off and on: the watchdog counts its minute from this data.
    tmrWiat->setEnabled(false);
    tmrWiat->setEnabled(true);

    QByteArray body;
    if (WS->State() == net::sckConnected)
        body = WS->GetData();

    if (AwaitingResponse) {
        // The head may come in pieces: nothing is decided before its empty line.
        switch (m_head.feed(body)) {
        case HttpHeadParser::State::NeedMore:
            return;
        case HttpHeadParser::State::TooLong:
            endTransfer(Ending::Error, QStringLiteral("Reply head too long"));
            return;
        case HttpHeadParser::State::Complete:
            break;
        }
        if (!examineHead(bytesTotal, body))
            return;
    }
    AwaitingResponse = false;

    if (BytesReceived != 0 && bytesTotal == 0 && WS->State() == net::sckClosing) {
        FinishDownload();
        return;
    }
    if (bytesTotal != 0 && !body.isEmpty() && !writeBody(body))
        return;
    // At the announced size the transfer is complete now rather than at the
    // next tick: its last progress step runs at once.
    const bool atLimit = m_limit >= 0 && BytesReceived >= m_limit;
    const bool atSize = tmrSpeed->Enabled() && m_FileSize != 0 && BytesReceived == m_FileSize;
    const bool lastChunk = m_chunked && m_chunks.state() == ChunkedDecoder::State::Done;
    if (atLimit || atSize || lastChunk) {
        if (!progressStep())
            return;
        FinishDownload();
    }
}

bool DownloadAsynch::examineHead(qint64 bytesTotal, QByteArray& body)
{
    const QByteArray& head = m_head.head();
    const QByteArray lower = head.toLower();

    if (lower.contains("302 found") || lower.contains("303 see other")) {
        const QList<QByteArray> locations = m_head.headerValues("Location");
        if (!locations.isEmpty()) {
            QString failure;
            if (!followRedirect(locations.first(), failure))
                endTransfer(Ending::Error, failure);
            return false;
        }
    }

    if (!lower.contains("200 ok")) {
        // A refusal: its first data is kept in the file, the rest is not read.
        AwaitingResponse = false;
        const QByteArray whole = head + "\r\n\r\n" + m_head.body();
        QString failure;
        if (bytesTotal != 0 && !appendToFile(whole.constData(), whole.size(), failure)) {
            endTransfer(Ending::Error, failure);
            return false;
        }
        endTransfer(Ending::Error, kConnectionError);
        return false;
    }

    m_chunked = m_head.isChunked();
    if (!lower.contains("location:") && !lower.contains("content-type:")) {
        // No head to speak of: all of it is body, the head included.
        AwaitingResponse = false;
        const QByteArray headBytes = head + "\r\n\r\n";
        QString failure;
        if (bytesTotal != 0 && !appendToFile(headBytes.constData(), headBytes.size(), failure)) {
            endTransfer(Ending::Error, failure);
            return false;
        }
        body = m_head.body();
        return true;
    }

    tmrSpeed->setEnabled(true);
    body = m_head.body();
    const HttpHeadParser::ContentLength length = m_head.contentLength();
    switch (length.kind) {
    case HttpHeadParser::ContentLength::Overflow:
        endTransfer(Ending::Error, QStringLiteral("Overflow"));
        return false;
    case HttpHeadParser::ContentLength::Conflicting:
        endTransfer(Ending::Error, QStringLiteral("Conflicting Content-Length"));
        return false;
    case HttpHeadParser::ContentLength::Value:
        if (m_chunked)
            break; // the chunks say where the body ends, not the length
        m_FileSize = length.value;
        m_limit = length.value;
        {
            const quint64 generation = m_generation;
            Q_EMIT FileBegin(m_FileSize);
            if (generation != m_generation || IsFinished)
                return false;
        }
        break;
    case HttpHeadParser::ContentLength::Absent:
    case HttpHeadParser::ContentLength::NotNumeric:
        break;
    }
    return true;
}

bool DownloadAsynch::writeBody(const QByteArray& body)
{
    QString failure;
    if (m_chunked) {
        const ChunkedDecoder::State st = m_chunks.feed(body, [&](const char* data, qsizetype n) {
            return appendToFile(data, n, failure);
        });
        if (!failure.isEmpty()) {
            endTransfer(Ending::Error, failure);
            return false;
        }
        if (st == ChunkedDecoder::State::Malformed) {
            endTransfer(Ending::Error, QStringLiteral("Malformed chunked body"));
            return false;
        }
        return true;
    }
    qint64 n = body.size();
    if (m_limit >= 0)
        n = qMin(n, qMax<qint64>(0, m_limit - BytesReceived)); // nothing beyond the announced size
    if (n > 0 && !appendToFile(body.constData(), n, failure)) {
        endTransfer(Ending::Error, failure);
        return false;
    }
    return true;
}

bool DownloadAsynch::replyCutShort() const
{
    return AwaitingResponse || (m_chunked && m_chunks.state() != ChunkedDecoder::State::Done);
}

bool DownloadAsynch::followRedirect(const QByteArray& target, QString& failure)
{
    if (++m_redirects > kMaxRedirects) {
        failure = QStringLiteral("Too many redirects");
        return false;
    }
    QString address = QString::fromLocal8Bit(target);
    QString host;
    QString path;
    if (address.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)) {
        // "www." is dropped from the host.
        address = removeAll(address, QStringLiteral("http://www."));
        address = removeAll(address, QStringLiteral("http://"));
        if (!splitAddress(address, host, path)) {
            failure = QStringLiteral("Invalid redirect address: \"%1\"").arg(printable(address));
            return false;
        }
    } else if (address.isEmpty() || hasScheme(address)) {
        failure = QStringLiteral("Invalid redirect address: \"%1\"").arg(printable(address));
        return false;
    } else if (address.startsWith(QLatin1String("//"))) {
        if (!splitAddress(address.mid(2), host, path)) {
            failure = QStringLiteral("Invalid redirect address: \"%1\"").arg(printable(address));
            return false;
        }
    } else {
        // Relative to the current address.
        host = RemoteHost;
        if (address.startsWith(u'/')) {
            path = removeDotSteps(address.mid(1));
        } else {
            const qsizetype q = RemotePath.indexOf(u'?');
            const QString current = q < 0 ? RemotePath : RemotePath.left(q);
            if (address.startsWith(u'?'))
                path = current + address;
            else
                path = removeDotSteps(current.left(current.lastIndexOf(u'/') + 1) + address);
        }
    }
    if (hostHasControl(host)) {
        failure = QStringLiteral("Invalid redirect address: \"%1\"").arg(printable(address));
        return false;
    }
    RemoteHost = host;
    RemotePath = path;
    WS->Connect(RemoteHost, QStringLiteral("80"));
    return true;
}

void DownloadAsynch::WS_Close()
{
    closeFile();
    // A reply that ended before its head or its last chunk is no success,
    // whatever the size says.
    if (!IsFinished && replyCutShort())
        endTransfer(Ending::Error, kConnectionError);
}

void DownloadAsynch::WS_Error(int, const QString& Description)
{
    closeFile();
    if (IsFinished)
        return;
    endTransfer(Ending::Error, Description);
}

double DownloadAsynch::percentDone() const
{
    const float ratio = float(BytesReceived) / float(m_FileSize);
    return std::nearbyint(double(ratio) * 100.0 * 100.0) / 100.0;
}

bool DownloadAsynch::progressStep()
{
    const quint64 generation = m_generation;
    Speed = BytesReceived - LastBytesReceived;
    LastBytesReceived = BytesReceived;
    if (m_FileSize != 0) {
        if (Speed == 0)
            Speed = 1;
        if (!IsFinished) {
            const qint64 remaining = m_FileSize - BytesReceived;
            Q_EMIT Progress(percentDone(), Speed, BytesReceived, remaining, double(remaining) / double(Speed));
        }
    } else if (!IsFinished) {
        Q_EMIT Progress(-1, Speed, BytesReceived, -1, -1);
    }
    return generation == m_generation && !IsFinished;
}

void DownloadAsynch::tmrSpeed_Timer()
{
    if (!progressStep())
        return;
    if (m_FileSize != 0 && BytesReceived == m_FileSize) {
        FinishDownload();
        return;
    }
    if (WS->State() == net::sckClosed)
        FinishDownload();
}

void DownloadAsynch::tmrWiat_Timer()
{
    WS->Close();
    if (IsFinished)
        return;
    if (replyCutShort()) {
        endTransfer(Ending::Error, kConnectionError);
        return;
    }
    if (m_FileSize == 0) {
        FinishDownload();
        return;
    }
    const bool lenient = m_URL.contains(QLatin1String("rapidshare"), Qt::CaseInsensitive)
                         || m_URL.contains(QLatin1String("youtube"), Qt::CaseInsensitive);
    if (percentDone() > 96.0 && lenient)
        FinishDownload();
    else
        endTransfer(Ending::Error, kConnectionError);
}

void DownloadAsynch::FinishDownload()
{
    if (IsFinished)
        return;
    endTransfer(Ending::Complete);
}

void DownloadAsynch::endTransfer(Ending how, const QString& desc)
{
    tmrSpeed->setEnabled(false);
    tmrWiat->setEnabled(false);
    WS->Close();
    closeFile();
    releaseClaim();
    IsFinished = true;
    AwaitingResponse = false;
    ++m_generation;
    // Last: the handler may start a new transfer on this control.
    if (how == Ending::Complete)
        Q_EMIT Complete();
    else
        Q_EMIT Error(desc);
}

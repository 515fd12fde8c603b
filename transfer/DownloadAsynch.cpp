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
#include <fcntl.h>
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
}

void DownloadAsynch::StartDownload(int /*iIndex*/)
{
    // A transfer still running is dropped silently; its socket goes below.
    tmrSpeed->setEnabled(false);
    tmrWiat->setEnabled(false);
    closeFile();
    ++m_generation;

    BytesReceived = 0;
    LastBytesReceived = 0;
    Speed = 0;
    IsFinished = false;
    AwaitingResponse = false;
    m_transferFile.clear();
    m_redirects = 0;

    if (m_URL.isEmpty() || m_LocalFilePath.isEmpty()) {
        endTransfer(Ending::Error, kNotSet);
        return;
    }
    if (!staysInFolder(m_LocalFilePath)) {
        endTransfer(Ending::Error, QStringLiteral("Invalid file name: \"%1\"").arg(m_LocalFilePath));
        return;
    }

    const QString address = removeAll(m_URL, QStringLiteral("http://"));
    if (!splitAddress(address, RemoteHost, RemotePath)) {
        const QString desc = QStringLiteral("Invalid address: \"%1\"").arg(m_URL);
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
    const QString request = QStringLiteral("GET /") + RemotePath + QStringLiteral(" HTTP/1.1\r\n")
                            + QStringLiteral("Host: ") + RemoteHost + QStringLiteral("\r\n")
                            + QStringLiteral("Accept: */*\r\n") + QStringLiteral("\r\n");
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
    if (slash > 0)
        modFiles::CreateFolderPath(m_LocalFilePath.left(slash));
    m_LocalFilePath = modFiles::GetUniqueFileName(m_LocalFilePath);

    // Never through a symbolic link: the file stays where its name says.
    const QByteArray native = QFile::encodeName(m_LocalFilePath);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        failure = QStringLiteral("Can not open \"%1\": %2").arg(m_LocalFilePath, systemError(errno));
        return false;
    }
    m_file = fd;
    m_transferFile = m_LocalFilePath;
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
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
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
        const QByteArray data = body;
        const QByteArray lower = data.toLower();

        if (lower.contains("302 found") || lower.contains("303 see other")) {
            const qsizetype location = lower.indexOf("location:");
            const qsizetype lineEnd = location < 0 ? -1 : data.indexOf("\r\n", location);
            if (lineEnd >= 0) {
                const qsizetype from = location + 10;
                const QByteArray target = from <= lineEnd ? data.mid(from, lineEnd - from) : QByteArray();
                QString failure;
                if (!followRedirect(target, failure))
                    endTransfer(Ending::Error, failure);
                return;
            }
        }

        if (!lower.contains("200 ok")) {
            // A refusal: its first data is kept in the file, the rest is not read.
            AwaitingResponse = false;
            QString failure;
            if (bytesTotal != 0 && !data.isEmpty() && !appendToFile(data.constData(), data.size(), failure)) {
                endTransfer(Ending::Error, failure);
                return;
            }
            endTransfer(Ending::Error, kConnectionError);
            return;
        }

        if (lower.contains("location:") || lower.contains("content-type:")) {
            tmrSpeed->setEnabled(true);
            const qsizetype blank = data.indexOf("\r\n\r\n");
            if (blank < 0) {
                endTransfer(Ending::Error, QStringLiteral("Incomplete reply head"));
                return;
            }
            const QByteArray head = data.left(blank);
            body = data.mid(blank + 4);
            const qsizetype name = lower.left(blank).indexOf("content-length:");
            if (name >= 0) {
                qsizetype end = head.indexOf("\r\n", name);
                if (end < 0)
                    end = head.size();
                const qsizetype from = name + 16;
                const QByteArray value = from < end ? head.mid(from, end - from).trimmed() : QByteArray();
                bool digits = !value.isEmpty();
                for (const char ch : value)
                    digits = digits && ch >= '0' && ch <= '9';
                if (digits) {
                    bool ok = false;
                    const qint64 size = value.toLongLong(&ok);
                    if (!ok) {
                        endTransfer(Ending::Error, QStringLiteral("Overflow"));
                        return;
                    }
                    m_FileSize = size;
                    const quint64 generation = m_generation;
                    Q_EMIT FileBegin(m_FileSize);
                    if (generation != m_generation || IsFinished)
                        return;
                }
            }
        }
    }
    AwaitingResponse = false;

    if (BytesReceived != 0 && bytesTotal == 0 && WS->State() == net::sckClosing) {
        FinishDownload();
        return;
    }
    if (bytesTotal != 0 && !body.isEmpty()) {
        QString failure;
        if (!appendToFile(body.constData(), body.size(), failure)) {
            endTransfer(Ending::Error, failure);
            return;
        }
    }
    // At the announced size the transfer is complete now rather than at the
    // next tick: its last progress step runs at once.
    if (tmrSpeed->Enabled() && m_FileSize != 0 && BytesReceived == m_FileSize) {
        if (!progressStep())
            return;
        FinishDownload();
    }
}

bool DownloadAsynch::followRedirect(const QByteArray& target, QString& failure)
{
    if (++m_redirects > kMaxRedirects) {
        failure = QStringLiteral("Too many redirects");
        return false;
    }
    QString address = QString::fromLocal8Bit(target);
    address = removeAll(address, QStringLiteral("http://www."));
    address = removeAll(address, QStringLiteral("http://"));
    if (!splitAddress(address, RemoteHost, RemotePath)) {
        failure = QStringLiteral("Invalid redirect address: \"%1\"").arg(address);
        return false;
    }
    WS->Connect(RemoteHost, QStringLiteral("80"));
    return true;
}

void DownloadAsynch::WS_Close()
{
    closeFile();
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
    IsFinished = true;
    AwaitingResponse = false;
    ++m_generation;
    // Last: the handler may start a new transfer on this control.
    if (how == Ending::Complete)
        Q_EMIT Complete();
    else
        Q_EMIT Error(desc);
}

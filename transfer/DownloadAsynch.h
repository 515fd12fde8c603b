#pragma once

#include "transfer/ChunkedDecoder.h"
#include "transfer/HttpHeadParser.h"

#include <QObject>
#include <QString>

namespace net {
class Winsock;
}
namespace forms {
class Timer;
}

// Transfers one file at a time: a plain HTTP/1.1 GET on port 80 into a local
// file, following 302/303 redirects, reporting size, progress (once a second)
// and exactly one end (Complete, Error or Stopped) per transfer.
//
// Events are Qt signals raised synchronously on the user-interface thread:
// connect with a direct (or the default automatic) connection in that thread.
// A handler of Complete or Error may set up and start a new transfer on this
// same control; nothing of the ended transfer acts on the new one.
class DownloadAsynch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString URL READ URL WRITE setURL)
    Q_PROPERTY(QString LocalFilePath READ LocalFilePath WRITE setLocalFilePath)
    Q_PROPERTY(qint64 FileSize READ FileSize WRITE setFileSize)

public:
    explicit DownloadAsynch(QObject* parent = nullptr);
    ~DownloadAsynch() override;

    // Address of the file ("http://" optional).
    QString URL() const { return m_URL; }
    void setURL(const QString& sSet) { m_URL = sSet; }

    // Full path of the target file (folder, "/", name). When the connection
    // opens it is replaced by a free name in the same folder, claimed for this
    // transfer until it ends (a non-empty file is never overwritten; an empty
    // one is reused unless another transfer holds it). A name with a control
    // character is refused.
    QString LocalFilePath() const { return m_LocalFilePath; }
    void setLocalFilePath(const QString& sSet) { m_LocalFilePath = sSet; }

    // Expected size in bytes, 0 = unknown; replaced by the reply's
    // Content-Length.
    qint64 FileSize() const { return m_FileSize; }
    void setFileSize(qint64 iSet) { m_FileSize = iSet; }

    // Starts a transfer of URL into LocalFilePath; iIndex, the control's
    // index in its array, is not needed here. A transfer still running is
    // dropped without an event. Returns at once; the rest comes as events.
    Q_INVOKABLE void StartDownload(int iIndex);
    // Stops: raises Stopped on every call, also when idle. A running
    // transfer's partial file is deleted, except for "youtube" addresses.
    Q_INVOKABLE void StopDownload();

Q_SIGNALS:
    // The reply announced its size (the new FileSize).
    void FileBegin(qint64 iFileSize);
    // Once a second while receiving after a success head. iValue is the
    // percent with two decimals, -1 when the size is unknown; iRemainBytes
    // and iRemainTimeInSeconds are -1 when unknown.
    void Progress(double iValue, qint64 iBytesPerSecond, qint64 iDownloadedBytes,
                  qint64 iRemainBytes, double iRemainTimeInSeconds);
    void Complete();
    void Stopped();
    void Error(const QString& sDesc);

private:
    enum class Ending { Complete, Error };

    // Socket and timer events.
    void WS_Connect();
    void WS_DataArrival(qint64 bytesTotal);
    void WS_Close();
    void WS_Error(int Number, const QString& Description);
    void tmrSpeed_Timer();
    void tmrWiat_Timer();

    void FinishDownload();
    // Examines a complete reply head; false when the transfer ended or a
    // redirect is on its way (the data is then not to be handled further).
    bool examineHead(qint64 bytesTotal, QByteArray& body);
    // Writes body bytes as the reply frames them (chunked, or at most the
    // announced length); false when the transfer ended.
    bool writeBody(const QByteArray& body);
    // The reply is incomplete where its connection ended.
    bool replyCutShort() const;
    // Ends the running transfer; the event is the last thing it does.
    void endTransfer(Ending how, const QString& desc = QString());
    // One progress step; false when the transfer ended or a new one began
    // while its event ran.
    bool progressStep();
    bool followRedirect(const QByteArray& target, QString& failure);
    bool openTarget(QString& failure);
    bool appendToFile(const char* data, qint64 size, QString& failure);
    void closeFile();
    // Lets go of the target file's name: another transfer may reuse it now.
    void releaseClaim();
    double percentDone() const;

    net::Winsock* WS;
    forms::Timer* tmrSpeed;
    forms::Timer* tmrWiat;

    QString m_URL;
    QString m_LocalFilePath;
    qint64 m_FileSize = 0;

    QString RemoteHost;
    QString RemotePath;
    qint64 BytesReceived = 0;
    qint64 LastBytesReceived = 0;
    qint64 Speed = 0;
    bool IsFinished = false;
    bool AwaitingResponse = false;

    int m_file = -1;         // the claim's descriptor while the file is open for writing
    int m_claim = -1;        // holds the target file's claim (its lock, where there are locks) to the transfer's end
    QString m_transferFile;  // the file the current transfer opened; empty before
    int m_redirects = 0;
    HttpHeadParser m_head;    // the head of the reply being awaited
    bool m_chunked = false;
    ChunkedDecoder m_chunks;
    qint64 m_limit = -1;      // body bytes the reply announced; -1 = not announced
    quint64 m_generation = 0; // counts transfers, so stale code can tell it is stale
};

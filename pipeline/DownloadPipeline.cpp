#include "pipeline/DownloadPipeline.h"
#include "common/AppTexts.h"

#include "transfer/DownloadAsynch.h"
#include "pipeline/PageText.h"
#include "pipeline/PipelineWindow.h"
#include "platform/forms/Timer.h"
#include "platform/net/Winsock.h"
#include "platform/net/XMLHTTP.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "pipeline/modRandom.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>

#include <cmath>
#include <limits>

using namespace PageText;

namespace {

const QString kWaiting = ItemStatus::Waiting;
const QString kStarting = ItemStatus::Starting;
const QString kConnecting = ItemStatus::Connecting;
const QString kComplete = ItemStatus::Complete;
const QString kStopped = ItemStatus::Stopped;
const QString kConnectionError = ItemStatus::ConnectionError;
const QString kError = ItemStatus::Error;
const QString kNotFound = ItemStatus::NotFound;

bool validCode(int code)
{
    return code >= 1 && code <= SiteCount;
}

// Writes a field of the working row; a row that is gone is a failure of the step.
void Put(LinkCursor& row, LinkField field, const QString& value)
{
    if (!row.SetField(field, value))
        throw HandlerFailure(row.LastError().toStdString());
}

QString Get(const LinkCursor& row, LinkField field)
{
    if (!row.HasRow())
        throw HandlerFailure("the working row is gone");
    return row.FieldText(field);
}

// A transfer's end: the row's final status, and it is no longer in work.
void EndTransferRow(LinkCursor& row, const QString& status)
{
    row.SetField(LinkField::Status, status);
    row.SetField(LinkField::Speed, QString());
    row.SetField(LinkField::TimeLeft, QString());
    row.SetField(LinkField::IsDownloading, 0);
}

} // namespace

DownloadPipeline::DownloadPipeline(PipelineWindow& window, QObject* parent) : QObject(parent), m_window(window)
{
    m_tmrTimeOut = new forms::Timer(this);
    m_tmrTimeOut->setEnabled(false);
    m_tmrTimeOut->setInterval(TimeOutMs);
    m_tmrTimeOut->onTimer = [this] { tmrTimeOut_Timer(); };

    m_wsMegaUpload = new net::Winsock(this);

    for (int code = 1; code <= SiteCount; ++code) {
        SiteSlot& s = Slot(code);
        const int index = code - 1;
        s.Downloader = new DownloadAsynch(this);
        connect(s.Downloader, &DownloadAsynch::FileBegin, this,
                [this, index](qint64 size) { Downloader_FileBegin(index, size); });
        connect(s.Downloader, &DownloadAsynch::Progress, this,
                [this, index](double v, qint64 bps, qint64 got, qint64 left, double secs) {
                    Downloader_Progress(index, v, bps, got, left, secs);
                });
        connect(s.Downloader, &DownloadAsynch::Complete, this, [this, index] { Downloader_Complete(index); });
        connect(s.Downloader, &DownloadAsynch::Error, this,
                [this, index](const QString& desc) { Downloader_Error(index, desc); });
        connect(s.Downloader, &DownloadAsynch::Stopped, this, [this, index] { Downloader_Stopped(index); });

        if (code == SiteCode::Youtube)
            continue; // Youtube goes straight from its page to the transfer
        s.countdown = new forms::Timer(this);
        s.countdown->setEnabled(false);
        s.countdown->setInterval(1000);
        s.countdown->onTimer = [this, code] { CountdownTick(code); };
    }
}

DownloadPipeline::~DownloadPipeline() = default;

// ---------------------------------------------------------------- scheduler

void DownloadPipeline::StartDownloadRapidShareLinks(bool bFromMenu) { StartDownloadLinks(SiteCode::RapidShare, bFromMenu); }
void DownloadPipeline::StartDownloadYoutubeLinks(bool bFromMenu) { StartDownloadLinks(SiteCode::Youtube, bFromMenu); }
void DownloadPipeline::StartDownloadMegaUploadLinks(bool bFromMenu) { StartDownloadLinks(SiteCode::MegaUpload, bFromMenu); }
void DownloadPipeline::StartDownload4SharedLinks(bool bFromMenu) { StartDownloadLinks(SiteCode::FourShared, bFromMenu); }
void DownloadPipeline::StartDownloadMediaFireLinks(bool bFromMenu) { StartDownloadLinks(SiteCode::MediaFire, bFromMenu); }
void DownloadPipeline::StartDownloadDepositFilesLinks(bool bFromMenu) { StartDownloadLinks(SiteCode::DepositFiles, bFromMenu); }
void DownloadPipeline::StartDownloadHotFileLinks(bool bFromMenu) { StartDownloadLinks(SiteCode::HotFile, bFromMenu); }
void DownloadPipeline::StartDownloadFileFactoryLinks(bool bFromMenu) { StartDownloadLinks(SiteCode::FileFactory, bFromMenu); }

void DownloadPipeline::StopRapidShareDownloads() { StopDownloads(SiteCode::RapidShare); }
void DownloadPipeline::StopYoutubeDownloads() { StopDownloads(SiteCode::Youtube); }
void DownloadPipeline::StopMegaUploadDownloads() { StopDownloads(SiteCode::MegaUpload); }
void DownloadPipeline::Stop4SharedDownloads() { StopDownloads(SiteCode::FourShared); }
void DownloadPipeline::StopMediaFireDownloads() { StopDownloads(SiteCode::MediaFire); }
void DownloadPipeline::StopDepositFilesDownloads() { StopDownloads(SiteCode::DepositFiles); }
void DownloadPipeline::StopHotFileDownloads() { StopDownloads(SiteCode::HotFile); }
void DownloadPipeline::StopFileFactoryDownloads() { StopDownloads(SiteCode::FileFactory); }

void DownloadPipeline::StartDownloadLinks(int code, bool bFromMenu)
{
    if (!validCode(code))
        return;
    StartFrame& frame = m_startFrames[size_t(code - 1)];
    if (frame.waitLevel == m_waitDepth) {
        frame.restartPending = true;
        frame.restartFromMenu = bFromMenu;
        return;
    }
    const int outerLevel = frame.waitLevel;
    frame.waitLevel = m_waitDepth;
    bool fromMenu = bFromMenu;
    for (;;) {
        frame.restartPending = false;
        StartNextRow(code, fromMenu);
        if (!frame.restartPending)
            break;
        fromMenu = frame.restartFromMenu;
    }
    frame.waitLevel = outerLevel;
}

void DownloadPipeline::StartNextRow(int code, bool bFromMenu)
{
    SiteSlot& s = Slot(code);
    s.StopRequested = false;
    if (bFromMenu && IsDownloading(code))
        return;

    s.rsSite = modDownSession::GetSiteItems(code);
    if (s.rsSite.IsNull() || s.rsSite.RecordCount() == 0)
        return;

    bool picked = false;
    s.rsSite.MoveFirst();
    while (!s.rsSite.Eof()) {
        const QString status = s.rsSite.FieldText(LinkField::Status);
        // Exact letter case: only these are ever picked again.
        if (status == kWaiting || status.left(7) == kStopped) {
            picked = true;
            break;
        }
        s.rsSite.SetField(LinkField::IsDownloading, 0);
        s.rsSite.MoveNext();
    }
    if (!picked) {
        CheckShutdown();
        return;
    }

    if (code == SiteCode::MegaUpload)
        s.MegaUploadTries = 0;
    else if (code == SiteCode::HotFile)
        s.HotFileStep = 0;
    s.rsSite.SetField(LinkField::Status, kStarting);
    s.rsSite.SetField(LinkField::IsDownloading, 1);
    FirstPageStep(code);
}

void DownloadPipeline::FirstPageStep(int code)
{
    switch (code) {
    case SiteCode::RapidShare: FetchRapidSharePage(); break;
    case SiteCode::Youtube: FetchYoutubePage(); break;
    case SiteCode::MegaUpload: FetchMegaUploadPage(); break;
    case SiteCode::FourShared: Fetch4SharedPage(); break;
    case SiteCode::MediaFire: FetchMediaFirePage(); break;
    case SiteCode::DepositFiles: FetchDepositFilesPage(); break;
    case SiteCode::HotFile: FetchHotFilePage(); break;
    case SiteCode::FileFactory: FetchFileFactoryPage(); break;
    default: break;
    }
}

void DownloadPipeline::StartAllDownloads()
{
    ++m_startAllDepth;
    // MediaFire is started from its own menu entry only.
    for (int code : {SiteCode::RapidShare, SiteCode::Youtube, SiteCode::MegaUpload, SiteCode::FourShared,
                     SiteCode::DepositFiles, SiteCode::HotFile, SiteCode::FileFactory}) {
        if (!IsDownloading(code))
            StartDownloadLinks(code, true);
    }
    --m_startAllDepth;
    // A service met early in the walk may have found nothing left to start
    // while the later ones had not picked their rows yet: check only now.
    if (m_startAllDepth == 0 && m_shutdownCheckPending) {
        m_shutdownCheckPending = false;
        CheckShutdown();
    }
}

void DownloadPipeline::StopDownloads(int code)
{
    if (!validCode(code) || !IsDownloading(code))
        return;
    SiteSlot& s = Slot(code);
    s.StopRequested = true;
    if (s.countdown)
        s.countdown->setEnabled(false);
    if (code == SiteCode::MegaUpload)
        m_wsMegaUpload->Close();
    // Raises Stopped at once, which marks the row and leaves the service idle.
    s.Downloader->StopDownload();
}

void DownloadPipeline::StopAllDownloads()
{
    // MediaFire is stopped from its own menu entry only.
    Stop4SharedDownloads();
    StopDepositFilesDownloads();
    StopFileFactoryDownloads();
    StopHotFileDownloads();
    StopMegaUploadDownloads();
    StopRapidShareDownloads();
    StopYoutubeDownloads();
}

void DownloadPipeline::cmdStartDownload_Click()
{
    // A second click while the first walk still waits in a page fetch does nothing.
    if (StartGuard)
        return;
    StartGuard = true;
    StartAllDownloads();
    StartGuard = false;
}

void DownloadPipeline::cmdStopDownload_Click()
{
    StartGuard = false;
    StopAllDownloads();
}

// ---------------------------------------------------------------- activity

bool DownloadPipeline::IsDownloading(int iSiteType) const
{
    const auto list = modMain::GetDownloadList();
    if (!list)
        return false;
    // A cursor of our own, so that no service's working row moves.
    SiteRowCursor sites = list->NewSiteRowCursor();
    while (!sites.Eof() && sites.FieldInt(SiteField::ID) != iSiteType)
        sites.MoveNext();
    if (sites.Eof())
        return false;
    LinkCursor rows = sites.SubItem();
    if (rows.IsNull())
        return false;
    for (rows.MoveFirst(); !rows.Eof(); rows.MoveNext()) {
        if (rows.FieldInt(LinkField::IsDownloading) == 1)
            return true;
    }
    return false;
}

bool DownloadPipeline::IsAnyDownloading() const
{
    for (int code = 1; code <= SiteCount; ++code) {
        if (IsDownloading(code))
            return true;
    }
    return false;
}

void DownloadPipeline::CheckShutdown()
{
    if (m_startAllDepth > 0) {
        m_shutdownCheckPending = true;
        return;
    }
    if (m_window.chkShutDown() != 1 || IsAnyDownloading())
        return;
    // Powering off after a failed save would lose the list: stay on (the window shows why).
    if (!m_window.SaveLinkList())
        return;
    m_window.ShutdownWindows();
    m_window.ReleaseRegister();
    m_window.RemoveTrayIcon();
    m_window.UnloadForms();
}

// ---------------------------------------------------------------- transfer events

void DownloadPipeline::Downloader_FileBegin(int Index, qint64 iFileSize)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    m_slots[size_t(Index)].rsSite.SetField(LinkField::FileSize, modMain::FormatFileSize(iFileSize));
}

void DownloadPipeline::Downloader_Progress(int Index, double iValue, qint64 iBytesPerSecond, qint64 iDownloadedBytes,
                                           qint64 /*iRemainBytes*/, double iRemainTimeInSeconds)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    LinkCursor& row = m_slots[size_t(Index)].rsSite;
    if (iValue != -1) {
        row.SetField(LinkField::Status, NumberText(iValue));
        row.SetField(LinkField::TimeLeft, modMain::FormatTime(iRemainTimeInSeconds));
    } else {
        row.SetField(LinkField::Status, modMain::FormatFileSize(iDownloadedBytes) + QStringLiteral(" so far"));
        row.SetField(LinkField::TimeLeft, QStringLiteral("?"));
    }
    row.SetField(LinkField::Speed, modMain::FormatFileSize(iBytesPerSecond) + QStringLiteral("/S"));
}

void DownloadPipeline::Downloader_Complete(int Index)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    EndTransferRow(m_slots[size_t(Index)].rsSite, kComplete);
    StartDownloadLinks(Index + 1, false);
}

void DownloadPipeline::Downloader_Error(int Index, const QString& sDesc)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    EndTransferRow(m_slots[size_t(Index)].rsSite, sDesc == kConnectionError ? kConnectionError : kError);
    StartDownloadLinks(Index + 1, false);
}

void DownloadPipeline::Downloader_Stopped(int Index)
{
    if (Index < 0 || Index >= SiteCount)
        return;
    LinkCursor& row = m_slots[size_t(Index)].rsSite;
    QString status = row.FieldText(LinkField::Status);
    if (status.isEmpty() || !status.at(0).isDigit()
        || status.contains(QLatin1String("so far"), Qt::CaseInsensitive)) {
        status = kStopped;
    } else if (IsNumeric(status)) {
        const double percent = RoundHalfEven(ToNumber(status));
        status = QStringLiteral("Stopped(%1%)").arg(qint64(percent));
    }
    EndTransferRow(row, status);
}

// ---------------------------------------------------------------- page fetch

void DownloadPipeline::EndRow(int code, const QString& status)
{
    // Failures here are ignored: the row may be gone by now.
    LinkCursor& row = Slot(code).rsSite;
    row.SetField(LinkField::Status, status);
    row.SetField(LinkField::WaitTimeInSec, QStringLiteral("0"));
}

FetchOutcome DownloadPipeline::FetchPage(int service, net::XMLHTTP& request, const QString& method,
                                         const QString& address, const QString& body, QString* replyText,
                                         QByteArray* replyBytes)
{
    if (!validCode(service))
        throw HandlerFailure("no such service");
    if (!request.open(method, address, true))
        throw HandlerFailure("the request object refused the address");
    const bool post = method.compare(QLatin1String("POST"), Qt::CaseInsensitive) == 0;
    if (post) {
        request.setRequestHeader(QStringLiteral("Content-type"), QStringLiteral("application/x-www-form-urlencoded"));
        request.setRequestHeader(QStringLiteral("Content-length"), QString::number(body.size()));
        request.setRequestHeader(QStringLiteral("Connection"), QStringLiteral("close"));
    }
    if (!(post ? request.send(body) : request.send()))
        throw HandlerFailure("the request could not be sent");

    m_tmrTimeOut->setEnabled(true); // on while on: the running count goes on
    TimedOut = false;

    // Sleep until something happens (the reply, a timer, a click), let it run,
    // then look at the flags: the user interface and every other service go on.
    while (request.readyState() != net::XMLHTTP::COMPLETED) {
        ++m_waitDepth;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        --m_waitDepth;
        if (Slot(service).StopRequested) {
            EndRow(service, kStopped);
            return FetchOutcome::Halted;
        }
        if (TimedOut) {
            EndRow(service, kConnectionError);
            return FetchOutcome::Expired;
        }
    }
    if (request.status() != 200)
        return FetchOutcome::BadStatus;
    if (replyBytes)
        *replyBytes = request.responseBody();
    else if (replyText)
        *replyText = request.responseText();
    return FetchOutcome::Received;
}

void DownloadPipeline::tmrTimeOut_Timer()
{
    TimedOut = true;
    m_tmrTimeOut->setEnabled(false);
}

int DownloadPipeline::GetWaitSeconds(const QString& page)
{
    const int p = InStr(page, QStringLiteral("var c="));
    if (p == 0)
        return 0;
    const int q = InStr(p, page, QStringLiteral(";"));
    if (q == 0)
        return 0;
    // Page scripts write numbers the C way, whatever the user's locale.
    bool ok = false;
    const double v = QLocale::c().toDouble(page.mid(p + 5, q - p - 6).trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return 0;
    const double n = RoundHalfEven(v);
    if (n < std::numeric_limits<qint16>::min() || n > std::numeric_limits<qint16>::max())
        return 0;
    return int(n);
}

// ---------------------------------------------------------------- countdowns and hand-off

void DownloadPipeline::tmrRapidShare_Timer() { CountdownTick(SiteCode::RapidShare); }
void DownloadPipeline::tmrMegaUpload_Timer() { CountdownTick(SiteCode::MegaUpload); }
void DownloadPipeline::tmr4Shared_Timer() { CountdownTick(SiteCode::FourShared); }
void DownloadPipeline::tmrMediaFire_Timer() { CountdownTick(SiteCode::MediaFire); }
void DownloadPipeline::tmrDepositFiles_Timer() { CountdownTick(SiteCode::DepositFiles); }
void DownloadPipeline::tmrHotFile_Timer() { CountdownTick(SiteCode::HotFile); }
void DownloadPipeline::tmrFileFactory_Timer() { CountdownTick(SiteCode::FileFactory); }

void DownloadPipeline::CountdownTick(int code)
{
    SiteSlot& s = Slot(code);
    forms::Timer* timer = s.countdown;
    if (!timer)
        return;
    bool failed = false;
    try {
        bool ok = false;
        const qint64 W = Get(s.rsSite, LinkField::WaitTimeInSec).trimmed().toLongLong(&ok);
        if (!ok)
            throw HandlerFailure("the wait is not a whole number");
        const qint64 I = timer->Interval() / 1000;
        if (I >= W) {
            // Off first, so an action that arms the timer again starts a fresh count.
            timer->setEnabled(false);
            CountdownExpired(code);
            return;
        }
        Put(s.rsSite, LinkField::WaitTimeInSec, QString::number(W - I));
        const qint64 left = Get(s.rsSite, LinkField::WaitTimeInSec).toLongLong(&ok);
        if (!ok)
            throw HandlerFailure("the wait is not a whole number");
        QString text;
        if (left < 60) {
            text = QStringLiteral("Wait %1 Seconds").arg(left);
        } else {
            // Tenths of a minute, half to even: left / 6 in whole tenths.
            qint64 tenths = left / 6;
            const qint64 rest = left % 6;
            if (rest > 3 || (rest == 3 && (tenths % 2) == 1))
                ++tenths;
            text = QStringLiteral("Wait ") + NumberText(double(tenths) / 10.0) + QStringLiteral(" Minutes");
        }
        Put(s.rsSite, LinkField::Status, text);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!failed)
        return;
    timer->setEnabled(false);
    EndRow(code, kError);
    MoveOn(code);
}

// Runs with the timer already off. Throws only before anything is started, so
// the tick's failure ending never follows a started step.
void DownloadPipeline::CountdownExpired(int code)
{
    SiteSlot& s = Slot(code);
    switch (code) {
    case SiteCode::RapidShare:
        if (s.LinkReady)
            HandOffToDownloader(0, modMain::ParseFileSize(Get(s.rsSite, LinkField::FileSize)), kConnecting);
        else
            FetchRapidSharePage();
        break;
    case SiteCode::MegaUpload:
        HandOffToDownloader(2, 0, kConnecting);
        break;
    case SiteCode::FourShared:
        if (s.LinkReady)
            HandOffToDownloader(3, 0, kConnecting);
        else
            Fetch4SharedPage();
        break;
    case SiteCode::DepositFiles:
        HandOffToDownloader(5, 0, kConnecting);
        break;
    case SiteCode::HotFile:
        if (s.HotFileStep == 1)
            FetchHotFilePage();
        break;
    case SiteCode::FileFactory:
        if (s.LinkReady)
            HandOffToDownloader(7, 0, kConnecting);
        else
            FetchFileFactoryPage();
        break;
    default:
        break; // MediaFire never counts down
    }
}

void DownloadPipeline::HandOffToDownloader(int i, qint64 size, const QString& status)
{
    if (i < 0 || i >= SiteCount)
        throw HandlerFailure("no such transfer control");
    SiteSlot& s = m_slots[size_t(i)];
    const QString url = Get(s.rsSite, LinkField::DirectURL);
    const QString path = Get(s.rsSite, LinkField::LocalFilePath) + QLatin1Char('/') + Get(s.rsSite, LinkField::LocalFile);
    s.Downloader->setURL(url);
    s.Downloader->setLocalFilePath(path);
    Put(s.rsSite, LinkField::Status, status);
    s.Downloader->setFileSize(size);
    s.Downloader->StartDownload(i);
}

QString DownloadPipeline::ServiceFolder(const QString& subFolder) const
{
    QString folder = m_window.txtDownloadDir();
    if (m_window.chkCreate() == 1)
        folder += QLatin1Char('/') + subFolder;
    return folder;
}

// ---------------------------------------------------------------- RapidShare

void DownloadPipeline::FetchRapidSharePage()
{
    const int code = SiteCode::RapidShare;
    net::XMLHTTP request; // lives for this call; a request left by stop or time-out goes with it
    enum class End { Parse, NotFound, Failed };
    End end = End::Failed;
    QString page;
    try {
        const QString link = Get(Slot(code).rsSite, LinkField::LinkURL);
        FetchOutcome got = FetchPage(code, request, QStringLiteral("GET"), link, QString(), &page);
        if (got == FetchOutcome::Halted)
            return;
        if (got == FetchOutcome::Received) {
            if (InStr(page, QStringLiteral("The file could not be found.  Please check the download link.")) > 0) {
                end = End::NotFound;
            } else {
                const int f = InStr(page, QStringLiteral("form id=\"ff\""));
                const int a = f ? InStr(f, page, QStringLiteral("action=")) : 0;
                const int m = a ? InStr(a, page, QStringLiteral("method=")) : 0;
                if (f && a && m) {
                    // The action's value, between its quotes, in front of " method=".
                    const QString form = Mid(page, a + 8, m - a - 10);
                    got = FetchPage(code, request, QStringLiteral("POST"), form, QStringLiteral("dl.start=Free"), &page);
                    if (got == FetchOutcome::Halted)
                        return;
                    if (got == FetchOutcome::Received)
                        end = End::Parse;
                }
            }
        }
    } catch (const std::exception&) {
        end = End::Failed;
    }

    if (end == End::Parse) {
        ParseRapidSharePage(page);
        return;
    }
    // Time-out, a status other than 200, no free-download form, a refused request: "Connection Error".
    EndRow(code, end == End::NotFound ? kNotFound : kConnectionError);
    MoveOn(code);
}

void DownloadPipeline::ParseRapidSharePage(const QString& page)
{
    const int code = SiteCode::RapidShare;
    SiteSlot& s = Slot(code);
    bool failed = false;
    bool notFound = false;
    try {
        bool parse = true;
        if (InStr(page, QStringLiteral("<h1>Error</h1>")) > 0) {
            const int i = InStr(page, QStringLiteral("minutes"));
            if (InStr(page, QStringLiteral("The file could not be found")) > 0) {
                Put(s.rsSite, LinkField::Status, kNotFound);
                Put(s.rsSite, LinkField::WaitTimeInSec, QStringLiteral("0"));
                Put(s.rsSite, LinkField::ErrorDesc,
                    QStringLiteral("The file could not be found, It may be deleted by the owner or expired."));
                notFound = true;
                parse = false;
            } else if (i > 1 && InStrRev(page, QStringLiteral(" "), i - 1) > 0) {
                // The word in front of "minutes": "... try again in about 12 minutes".
                const int before = i > 2 ? InStrRev(page, QStringLiteral(" "), i - 2) : 0;
                QString m = Mid(page, before + 1, i - before - 2);
                if (!IsNumeric(m))
                    m = QStringLiteral("5");
                Put(s.rsSite, LinkField::Status, QStringLiteral("Wait ") + m + QStringLiteral(" Minutes"));
                Put(s.rsSite, LinkField::WaitTimeInSec, NumberText(ToNumber(m) * 60));
                // When the minutes are over the page step runs again.
                s.LinkReady = false;
                s.countdown->setInterval(60000);
                s.countdown->setEnabled(true);
                parse = false;
            }
        }

        if (parse) {
            const int p = InStr(page, QStringLiteral("form name=\"dlf\" action=\""));
            if (p > 0) {
                const int q = InStr(p + 26, page, QStringLiteral("\""));
                if (q > 0)
                    Put(s.rsSite, LinkField::DirectURL, Mid(page, p + 24, q - p - 24));
            }

            const QString link = Get(s.rsSite, LinkField::LinkURL);
            const int k = InStrRev(link, QStringLiteral("/"));
            if (k == 0)
                Put(s.rsSite, LinkField::LocalFile, QStringLiteral("Rapid %1").arg(modRandom::NextFileNumber()));
            else
                Put(s.rsSite, LinkField::LocalFile,
                    modDownSession::CleanFileName(ReplaceText(Mid(link, k + 1), QStringLiteral(".html"), QString())));

            Put(s.rsSite, LinkField::FileSize, QStringLiteral("?"));
            const int sp = InStr(page, QStringLiteral(">|"));
            const int sq = sp ? InStr(sp, page, QStringLiteral("KB<")) : 0;
            if (sp && sq) {
                const QString kb = Mid(page, sp + 2, sq - sp - 2);
                if (IsNumeric(kb)) {
                    const double bytes = RoundHalfEven(ToNumber(kb) * 1024);
                    // Byte counts are 64-bit: files of 2 GB and more are sizes like any
                    // other; only a figure no byte count can hold fails.
                    if (!(bytes >= -0x1p63 && bytes < 0x1p63))
                        throw HandlerFailure("size out of range");
                    Put(s.rsSite, LinkField::FileSize, modMain::FormatFileSize(qint64(bytes)));
                }
            }

            Put(s.rsSite, LinkField::LocalFilePath, ServiceFolder(QStringLiteral("RapidShare Files")));

            const int n = GetWaitSeconds(page);
            Put(s.rsSite, LinkField::Status, QStringLiteral("Wait %1 Seconds").arg(n));
            Put(s.rsSite, LinkField::WaitTimeInSec, QString::number(n));

            // Armed even without a direct address: the hand-off then fails and moves on.
            s.countdown->setInterval(1000);
            s.LinkReady = true;
            s.countdown->setEnabled(true);
        }
    } catch (const std::exception&) {
        failed = true;
    }

    if (failed)
        EndRow(code, kError);
    if (failed || notFound)
        MoveOn(code);
}

// ---------------------------------------------------------------- services without a handler yet

void DownloadPipeline::PageStepNotBuilt(int code)
{
    EndRow(code, kError);
    MoveOn(code);
}

void DownloadPipeline::FetchYoutubePage() { PageStepNotBuilt(SiteCode::Youtube); }
void DownloadPipeline::FetchMegaUploadPage() { PageStepNotBuilt(SiteCode::MegaUpload); }
void DownloadPipeline::Fetch4SharedPage() { PageStepNotBuilt(SiteCode::FourShared); }
void DownloadPipeline::FetchMediaFirePage() { PageStepNotBuilt(SiteCode::MediaFire); }
void DownloadPipeline::FetchDepositFilesPage() { PageStepNotBuilt(SiteCode::DepositFiles); }
void DownloadPipeline::FetchHotFilePage() { PageStepNotBuilt(SiteCode::HotFile); }
void DownloadPipeline::FetchFileFactoryPage() { PageStepNotBuilt(SiteCode::FileFactory); }

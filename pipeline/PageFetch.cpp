/*
 * Runs the shared steps of every service's row: fetching one page while the event loop keeps
 * running, ending or giving up a row, counting a row's wait down, and handing a row to its
 * transfer control. A handler calls FetchPage and maps any outcome other than Received through
 * NoPageEnd. When it needs a delay, it arms its service's countdown with ArmCountdown or one of
 * its two wrappers. Each tick of that countdown goes to CountdownTick, which lowers WaitTimeInSec
 * and rewrites the status; once the wait is used up, CountdownExpired either hands the row to its
 * transfer control or asks for the page again. A row that is given up goes through GiveUpRow,
 * which starts the service's next row.
 */
#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "downloadlist/modMain.h"
#include "pipeline/PageText.h"
#include "pipeline/PipelineRow.h"
#include "pipeline/PipelineWindow.h"
#include "platform/forms/Timer.h"
#include "platform/net/XMLHTTP.h"
#include "transfer/DownloadAsynch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>

#include <cmath>
#include <limits>

using namespace PageText;
using PipelineRow::Get;
using PipelineRow::Put;

void DownloadPipeline::EndRow(int code, const QString& status)
{
    // Failures here are ignored: the row may be gone by now.
    LinkCursor& row = Slot(code).rsSite;
    row.SetField(LinkField::Status, status);
    row.SetField(LinkField::WaitTimeInSec, QStringLiteral("0"));
}

// With clearWait false, only the status is written and WaitTimeInSec keeps its current value;
// either way the service then moves on to its next row.
void DownloadPipeline::GiveUpRow(int code, const QString& status, bool clearWait)
{
    if (clearWait)
        EndRow(code, status);
    else
        Slot(code).rsSite.SetField(LinkField::Status, status);
    MoveOn(code);
}

DownloadPipeline::StepEnd DownloadPipeline::NoPageEnd(FetchOutcome got, const QString& badStatus)
{
    switch (got) {
    case FetchOutcome::Halted:
        return std::nullopt;
    case FetchOutcome::Expired:
        return RowEnd(ItemStatus::ConnectionError);
    // This branch covers BadStatus, so the handler's own status for the failed page is used.
    default:
        return RowEnd(badStatus);
    }
}

FetchOutcome DownloadPipeline::FetchPage(int service, net::XMLHTTP& request, const QString& method,
                                         const QString& address, const QString& body, QString* replyText,
                                         QByteArray* replyBytes)
{
    // Both checks and the send below throw before the time-out is armed or the wait is entered, so
    // a refused request never leaves the shared timer running.
    if (!PipelineRow::IsSiteCode(service))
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

    // The timer is shared by every service; each new fetch clears TimedOut, so any fetch still
    // waiting sees only an expiry that happens after the newest fetch began.
    m_tmrTimeOut->setEnabled(true); // on while on: the running count goes on
    TimedOut = false;

    // Sleep until something happens (the reply, a timer, a click), let it run,
    // then look at the flags: the user interface and every other service go on.
    while (request.readyState() != net::XMLHTTP::COMPLETED) {
        // The depth lets a start that runs inside this wait tell that it is nested in a page wait.
        ++m_waitDepth;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        --m_waitDepth;
        // A stop is checked before the time-out, so when both are set during one wait the row ends
        // as "Stopped" and the service stays idle.
        if (Slot(service).StopRequested) {
            EndRow(service, ItemStatus::Stopped);
            return FetchOutcome::Halted;
        }
        if (TimedOut) {
            EndRow(service, ItemStatus::ConnectionError);
            return FetchOutcome::Expired;
        }
    }
    if (request.status() != 200)
        return FetchOutcome::BadStatus;
    // replyBytes takes precedence over replyText; when both are null the reply is simply dropped.
    if (replyBytes)
        *replyBytes = request.responseBody();
    else if (replyText)
        *replyText = request.responseText();
    return FetchOutcome::Received;
}

void DownloadPipeline::tmrTimeOut_Timer()
{
    TimedOut = true;
    // The time-out fires once per arming, and every waiting fetch that checks the flag then ends
    // as Expired.
    m_tmrTimeOut->setEnabled(false);
}

int DownloadPipeline::GetWaitSeconds(const QString& page)
{
    const int p = InStr(page, QStringLiteral("var c="));
    if (p == 0)
        return 0;
    // Both positions are 1-based. For "var c=30;", p is 1 and q is 9, so the cut is page.mid(6,
    // 2), which gives "30".
    const int q = InStr(p, page, QStringLiteral(";"));
    if (q == 0)
        return 0;
    // Page scripts write numbers the C way, whatever the user's locale.
    bool ok = false;
    const double v = QLocale::c().toDouble(page.mid(p + 5, q - p - 6).trimmed(), &ok);
    if (!ok || !std::isfinite(v))
        return 0;
    // A half rounds to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The result may be
    // negative, down to -32768.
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
        // The interval is taken in whole seconds. With 1000 ms and a wait of 5, the tick stores 4;
        // once the interval reaches the remaining wait, the countdown expires instead.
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
            text = ItemStatus::WaitPrefix + QString::number(left) + ItemStatus::SecondsSuffix;
        } else {
            // Tenths of a minute, half to even: left / 6 in whole tenths.
            qint64 tenths = left / 6;
            const qint64 rest = left % 6;
            // For 63 s, tenths is 10 and rest is 3, so 10 stays as it is and "1" minute is shown.
            // For 201 s, tenths is 33 (odd), so it becomes 34 and "3.4" minutes is shown.
            if (rest > 3 || (rest == 3 && (tenths % 2) == 1))
                ++tenths;
            text = ItemStatus::WaitPrefix + NumberText(double(tenths) / 10.0) + ItemStatus::MinutesSuffix;
        }
        Put(s.rsSite, LinkField::Status, text);
    } catch (const std::exception&) {
        failed = true;
    }
    if (!failed)
        return;
    // The timer is switched off before the row is given up, so the next row never inherits a
    // running countdown.
    timer->setEnabled(false);
    GiveUpRow(code, ItemStatus::Error);
}

// Runs with the timer already off. Throws only before anything is started, so
// the tick's failure ending never follows a started step.
void DownloadPipeline::CountdownExpired(int code)
{
    SiteSlot& s = Slot(code);
    switch (code) {
    case SiteCode::RapidShare:
        if (s.LinkReady)
            HandOffToDownloader(0, modMain::ParseFileSize(Get(s.rsSite, LinkField::FileSize)), ItemStatus::Connecting);
        else
            FetchRapidSharePage();
        break;
    case SiteCode::MegaUpload:
        // MegaUpload and DepositFiles go to the transfer whether or not LinkReady is set.
        HandOffToDownloader(2, 0, ItemStatus::Connecting);
        break;
    case SiteCode::FourShared:
        if (s.LinkReady)
            HandOffToDownloader(3, 0, ItemStatus::Connecting);
        else
            Fetch4SharedPage();
        break;
    case SiteCode::DepositFiles:
        HandOffToDownloader(5, 0, ItemStatus::Connecting);
        break;
    case SiteCode::HotFile:
        // When HotFileStep is not 1, the expiry starts nothing.
        if (s.HotFileStep == 1)
            FetchHotFilePage();
        break;
    case SiteCode::FileFactory:
        if (s.LinkReady)
            HandOffToDownloader(7, 0, ItemStatus::Connecting);
        else
            FetchFileFactoryPage();
        break;
    default:
        break; // MediaFire never counts down
    }
}

void DownloadPipeline::HandOffToDownloader(int i, qint64 size, const QString& status)
{
    // i is SiteCode - 1, the transfer control index.
    if (i < 0 || i >= SiteCount)
        throw HandlerFailure("no such transfer control");
    SiteSlot& s = m_slots[size_t(i)];
    const QString url = Get(s.rsSite, LinkField::DirectURL);
    const QString path = Get(s.rsSite, LinkField::LocalFilePath) + QLatin1Char('/') + Get(s.rsSite, LinkField::LocalFile);
    s.Downloader->setURL(url);
    s.Downloader->setLocalFilePath(path);
    // The status is written before the transfer starts.
    Put(s.rsSite, LinkField::Status, status);
    s.Downloader->setFileSize(size);
    s.Downloader->StartDownload(i);
}

void DownloadPipeline::ArmCountdown(int code, const QString& status, const QString& seconds, int intervalMs,
                                    bool linkReady)
{
    SiteSlot& s = Slot(code);
    if (!s.countdown)
        throw HandlerFailure("the service has no countdown");
    // A null status leaves the row's status as it is, while an empty one still overwrites it.
    if (!status.isNull())
        Put(s.rsSite, LinkField::Status, status);
    Put(s.rsSite, LinkField::WaitTimeInSec, seconds);
    s.countdown->setInterval(intervalMs);
    // LinkReady is set before the timer is switched on, so the first tick already sees it.
    s.LinkReady = linkReady;
    s.countdown->setEnabled(true);
}

void DownloadPipeline::ArmSecondsCountdown(int code, const QString& seconds)
{
    // The interval of 1000 ms makes each tick take exactly one second off the wait.
    ArmCountdown(code, ItemStatus::WaitPrefix + seconds + ItemStatus::SecondsSuffix, seconds, 1000, true);
}

void DownloadPipeline::ArmBusyWait(int code, int intervalMs)
{
    // The 300-second wait is lowered by intervalMs / 1000 per tick, so an interval of 60000 shows
    // 4 minutes after its first tick.
    ArmCountdown(code, ItemStatus::Wait5Minutes, QStringLiteral("300"), intervalMs, false);
}

QString DownloadPipeline::ServiceFolder(const QString& subFolder) const
{
    QString folder = m_window.txtDownloadDir();
    // The sub-folder is added only when the check box reads exactly 1.
    if (m_window.chkCreate() == 1)
        folder += QLatin1Char('/') + subFolder;
    return folder;
}

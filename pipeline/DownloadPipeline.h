#pragma once

#include "pipeline/FetchOutcome.h"
#include "pipeline/SiteSlot.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>
#include <exception>
#include <optional>

class DownloadAsynch;
class PipelineWindow;
namespace forms {
class Timer;
}
namespace net {
class Winsock;
class XMLHTTP;
} // namespace net

// The site download pipeline: one queue per service, each working on one row
// at a time, up to eight side by side. A row goes from "Starting..." through
// its service's pages and countdown to its transfer, and the transfer's end
// starts the service's next row.
//
// Everything runs on the user-interface thread. Page fetches wait in nested
// event loops, so any member can be entered again while an earlier call of it
// still waits further up the stack.
//
// The main window owns this object and forwards its members of the same names.
class DownloadPipeline : public QObject
{
    Q_OBJECT
public:
    explicit DownloadPipeline(PipelineWindow& window, QObject* parent = nullptr);
    ~DownloadPipeline() override;

    // Starting and stopping. bFromMenu true: a button or menu (a busy service is
    // left alone); false: the service moves on to its next row.
    void StartAllDownloads();
    void StartDownloadRapidShareLinks(bool bFromMenu);
    void StartDownloadYoutubeLinks(bool bFromMenu);
    void StartDownloadMegaUploadLinks(bool bFromMenu);
    void StartDownload4SharedLinks(bool bFromMenu);
    void StartDownloadMediaFireLinks(bool bFromMenu);
    void StartDownloadDepositFilesLinks(bool bFromMenu);
    void StartDownloadHotFileLinks(bool bFromMenu);
    void StartDownloadFileFactoryLinks(bool bFromMenu);
    void StopAllDownloads();
    void StopRapidShareDownloads();
    void StopYoutubeDownloads();
    void StopMegaUploadDownloads();
    void Stop4SharedDownloads();
    void StopMediaFireDownloads();
    void StopDepositFilesDownloads();
    void StopHotFileDownloads();
    void StopFileFactoryDownloads();
    // By SiteCode (1 to 8); other codes do nothing.
    void StartDownloadLinks(int code, bool bFromMenu);
    void StopDownloads(int code);

    // The Start and Stop buttons.
    void cmdStartDownload_Click();
    void cmdStopDownload_Click();

    // Activity and the shut-down check.
    bool IsDownloading(int iSiteType) const;
    bool IsAnyDownloading() const;
    void CheckShutdown();

    // Events of the transfer controls, by control index (SiteCode - 1).
    void Downloader_FileBegin(int Index, qint64 iFileSize);
    void Downloader_Progress(int Index, double iValue, qint64 iBytesPerSecond, qint64 iDownloadedBytes,
                             qint64 iRemainBytes, double iRemainTimeInSeconds);
    void Downloader_Complete(int Index);
    void Downloader_Error(int Index, const QString& sDesc);
    void Downloader_Stopped(int Index);

    // One page request of a service's handler, waiting until it completes, the
    // service is stopped, or the shared time-out expires. Halted and Expired
    // have already been written into the working row. Received fills replyText
    // (or replyBytes when given). A request the request object refuses throws
    // PageText::HandlerFailure.
    FetchOutcome FetchPage(int service, net::XMLHTTP& request, const QString& method, const QString& address,
                           const QString& body, QString* replyText, QByteArray* replyBytes = nullptr);
    void tmrTimeOut_Timer();
    // The seconds of a page's 'var c=<n>;', 0 when there is none or it is no 16-bit number.
    static int GetWaitSeconds(const QString& page);

    // Countdown ticks.
    void tmrRapidShare_Timer();
    void tmrMegaUpload_Timer();
    void tmr4Shared_Timer();
    void tmrMediaFire_Timer();
    void tmrDepositFiles_Timer();
    void tmrHotFile_Timer();
    void tmrFileFactory_Timer();
    // Hands service i's working row (i = SiteCode - 1) to its transfer control.
    void HandOffToDownloader(int i, qint64 size, const QString& status);

    // RapidShare.
    void FetchRapidSharePage();
    void ParseRapidSharePage(const QString& page);

    // Youtube: the watch page, then straight to the transfer (no countdown).
    void FetchYoutubePage();
    void ParseYoutubePage(const QString& page);

    // 4Shared. Parse4SharedPage is false when the page should be asked for once more.
    void Fetch4SharedPage();
    bool Parse4SharedPage(const QString& page);

    // MediaFire: two pages, then straight to the transfer (no countdown).
    void FetchMediaFirePage();

    // DepositFiles: the free-download form's reply, then the countdown.
    void FetchDepositFilesPage();
    void ParseDepositFilesPage(const QString& page);

    // MegaUpload: the probe over ws_MegaUpload, then the page flow with the
    // captcha (FetchMegaUploadPage runs either, by MegaUploadTries).
    void FetchMegaUploadPage();
    void ParseMegaUploadPage(const QString& page);
    void ws_MegaUpload_Connect();
    void ws_MegaUpload_DataArrival(qint64 bytesTotal);
    void ws_MegaUpload_Error(int Number, const QString& Description);
    void ws_MegaUpload_Close();

    // HotFile: the file page and its form (HotFileStep 0), or the form post
    // and its reply (HotFileStep 1).
    void FetchHotFilePage();
    void ParseHotFilePage(const QString& page);

    // FileFactory: the file page, then the page behind its "Download Now" link.
    void FetchFileFactoryPage();
    void ParseFileFactoryPage(const QString& page);

    // State the window, the menus and tests read.
    SiteSlot& Slot(int code) { return m_slots[size_t(code - 1)]; }
    const SiteSlot& Slot(int code) const { return m_slots[size_t(code - 1)]; }
    DownloadAsynch& Downloader(int index) { return *m_slots[size_t(index)].Downloader; }
    forms::Timer& tmrTimeOut() { return *m_tmrTimeOut; }
    forms::Timer* tmrRapidShare() { return m_slots[0].countdown; }
    net::Winsock& ws_MegaUpload() { return *m_wsMegaUpload; }
    PipelineWindow& Window() { return m_window; }

    bool StartGuard = false;
    bool TimedOut = false;
    // The captcha text last confirmed in the captcha dialog.
    QString sMegaUploadCaptchaString;

    static constexpr int TimeOutMs = 50000;

private:
    // Picks the service's next row and runs its first page step.
    void StartNextRow(int code, bool bFromMenu);
    void CountdownTick(int code);
    void CountdownExpired(int code);
    void FirstPageStep(int code);
    // Writes the row's final status and clears its wait.
    void EndRow(int code, const QString& status);
    // Starts the service's next row.
    void MoveOn(int code) { StartDownloadLinks(code, false); }
    // Ends the working row with status (and a wait of 0 unless clearWait is
    // false), then starts the next row.
    void GiveUpRow(int code, const QString& status, bool clearWait = true);

    // How a handler step gives its row up.
    struct RowEnd
    {
        RowEnd(const QString& endStatus, bool resetWait = true) : status(endStatus), clearWait(resetWait) {}
        QString status;
        bool clearWait;
    };
    // What a handler step leaves to do: nothing (a timer, a fetch or a transfer
    // carries the row on, or the user stopped it), or give the row up.
    using StepEnd = std::optional<RowEnd>;
    // The ending of a fetch that brought no page: none after the user's stop
    // (already written), "Connection Error" after the time-out, badStatus for
    // a reply whose status is not 200.
    static StepEnd NoPageEnd(FetchOutcome got, const QString& badStatus);
    // Runs one handler step. A run-time failure in it ends the row with
    // failureStatus; the next row starts only after the step has unwound.
    template <typename Step>
    void RunStep(int code, const QString& failureStatus, Step&& step)
    {
        StepEnd end;
        try {
            end = step();
        } catch (const std::exception&) {
            end = failureStatus;
        }
        if (end)
            GiveUpRow(code, end->status, end->clearWait);
    }

    // Writes status (left as it is when null) and the wait in seconds, then
    // arms the service's countdown. Its end hands the row to the transfer when
    // linkReady is set, or runs the page step again.
    void ArmCountdown(int code, const QString& status, const QString& seconds, int intervalMs, bool linkReady);
    // "Wait <seconds> Seconds", counted down a second a tick, then the hand-off.
    void ArmSecondsCountdown(int code, const QString& seconds);
    // "Wait 5 Minutes" (300 s) for a service without a free slot, LinkReady clear:
    // a service whose countdown end reads LinkReady asks for its page again.
    void ArmBusyWait(int code, int intervalMs);
    // The service's folder for downloads: the download folder, or its per-service sub-folder.
    QString ServiceFolder(const QString& subFolder) const;
    // The captcha dialog, shown modally; a wait like a page fetch's. Leaves
    // the confirmed text in sMegaUploadCaptchaString.
    void ShowCaptchaDialog();

    PipelineWindow& m_window;
    std::array<SiteSlot, SiteCount> m_slots;
    forms::Timer* m_tmrTimeOut = nullptr;
    net::Winsock* m_wsMegaUpload = nullptr;
    // Shut-down checks asked for while StartAllDownloads walks the services
    // wait until the walk is over.
    int m_startAllDepth = 0;
    bool m_shutdownCheckPending = false;

    // A row given up by its handler starts the service's next row from inside
    // the start that began it. Without a page wait in between, that call is
    // handed back to the outer start, which loops, so a long run of failing
    // rows never deepens the stack. A start nested inside a page wait (a
    // click, a transfer event) runs at once as before.
    struct StartFrame
    {
        int waitLevel = -1; // m_waitDepth of the start running for the service; -1 none
        bool restartPending = false;
        bool restartFromMenu = false;
    };
    std::array<StartFrame, SiteCount> m_startFrames;
    int m_waitDepth = 0; // page waits in progress, nested
};

/*
 * Runs per-service download queues. For each service code it picks the next waiting or stopped row
 * from the download list, marks that row starting and begins the service's first page fetch; later
 * steps run on timer, socket and transfer events. Each service has a slot holding its record
 * cursor, transfer object and countdown timer, all created once in the constructor with handlers
 * that carry the service. StartDownloadLinks folds nested start requests into one loop per wait
 * level, and StartAllDownloads holds back the shutdown check until every service has picked. When
 * nothing is left downloading and the window's shutdown box is ticked, CheckShutdown saves the
 * list and ends the session.
 */
#include "pipeline/DownloadPipeline.h"

#include "common/AppTexts.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "pipeline/PipelineRow.h"
#include "pipeline/PipelineWindow.h"
#include "platform/forms/Timer.h"
#include "platform/net/Winsock.h"
#include "transfer/DownloadAsynch.h"

DownloadPipeline::DownloadPipeline(PipelineWindow& window, QObject* parent) : QObject(parent), m_window(window)
{
    // One shared timeout timer fires after TimeOutMs and stays off until a step enables it.
    m_tmrTimeOut = new forms::Timer(this);
    m_tmrTimeOut->setEnabled(false);
    m_tmrTimeOut->setInterval(TimeOutMs);
    m_tmrTimeOut->onTimer = [this] { tmrTimeOut_Timer(); };

    // A single socket, used only for the service whose stop also closes it in StopDownloads.
    m_wsMegaUpload = new net::Winsock(this);
    connect(m_wsMegaUpload, &net::Winsock::Connected, this, [this] { ws_MegaUpload_Connect(); });
    connect(m_wsMegaUpload, &net::Winsock::DataArrival, this, [this](qint64 n) { ws_MegaUpload_DataArrival(n); });
    connect(m_wsMegaUpload, &net::Winsock::Error, this,
            [this](int number, const QString& description) { ws_MegaUpload_Error(number, description); });
    connect(m_wsMegaUpload, &net::Winsock::Closed, this, [this] { ws_MegaUpload_Close(); });

    // Slots are indexed by code from 1 to SiteCount. The transfer handlers carry index = code - 1,
    // while the countdown carries the code itself, e.g. code 3 gives index 2.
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
        // Every other service gets a one-second countdown that calls CountdownTick with its code;
        // StopDownloads checks that the timer exists before disabling it.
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
    if (!PipelineRow::IsSiteCode(code))
        return;
    // The frame index is code - 1, valid only after the IsSiteCode check above.
    StartFrame& frame = m_startFrames[size_t(code - 1)];
    // A start for this service is already running at the current wait depth, e.g. one reached from
    // inside StartNextRow. The request only sets restartPending, with the last bFromMenu winning,
    // and the running loop below repeats StartNextRow for it.
    if (frame.waitLevel == m_waitDepth) {
        frame.restartPending = true;
        frame.restartFromMenu = bFromMenu;
        return;
    }
    // The earlier level is saved and restored after the loop, so an outer start finds its own
    // level again once this one returns.
    const int outerLevel = frame.waitLevel;
    frame.waitLevel = m_waitDepth;
    bool fromMenu = bFromMenu;
    // e.g. two requests that arrive while StartNextRow runs cause a single extra pass, which uses
    // the second request's bFromMenu.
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
    // Clearing StopRequested first lets a new start override an earlier stop.
    s.StopRequested = false;
    // A menu start for a service that already has a row marked downloading does nothing; a start
    // that is not from the menu picks a row anyway.
    if (bFromMenu && IsDownloading(code))
        return;

    // The cursor is read again on every start.
    s.rsSite = modDownSession::GetSiteItems(code);
    if (s.rsSite.IsNull() || s.rsSite.RecordCount() == 0)
        return;

    bool picked = false;
    s.rsSite.MoveFirst();
    // Rows passed over on the way to the pick have their IsDownloading flag cleared, e.g. a
    // finished row before a waiting one; rows after the pick are left as they are.
    while (!s.rsSite.Eof()) {
        const QString status = s.rsSite.FieldText(LinkField::Status);
        // Exact letter case: only these are ever picked again.
        if (status == ItemStatus::Waiting || status.left(7) == ItemStatus::Stopped) {
            picked = true;
            break;
        }
        s.rsSite.SetField(LinkField::IsDownloading, 0);
        s.rsSite.MoveNext();
    }
    // Nothing is left to pick for this service, so this is where the session may end.
    if (!picked) {
        CheckShutdown();
        return;
    }

    // The per-row counters of the two multi-step services start at zero for the new row.
    if (code == SiteCode::MegaUpload)
        s.MegaUploadTries = 0;
    else if (code == SiteCode::HotFile)
        s.HotFileStep = 0;
    // The row is marked before the fetch, so IsDownloading reports the service busy while the
    // fetch runs.
    s.rsSite.SetField(LinkField::Status, ItemStatus::Starting);
    s.rsSite.SetField(LinkField::IsDownloading, 1);
    FirstPageStep(code);
}

void DownloadPipeline::FirstPageStep(int code)
{
    // An unknown code starts no page step, which leaves the row marked starting.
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
    // While the depth is above zero, a CheckShutdown reached from inside any of the starts only
    // records that a check is due.
    ++m_startAllDepth;
    // MediaFire is started from its own menu entry only.
    for (int code : {SiteCode::RapidShare, SiteCode::Youtube, SiteCode::MegaUpload, SiteCode::FourShared,
                     SiteCode::DepositFiles, SiteCode::HotFile, SiteCode::FileFactory}) {
        // Busy services are skipped, and each start is made as a menu start.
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
    // A service with no row marked downloading has nothing to stop, so the call does nothing.
    if (!PipelineRow::IsSiteCode(code) || !IsDownloading(code))
        return;
    SiteSlot& s = Slot(code);
    // StopRequested stays set until the next StartNextRow for this service clears it.
    s.StopRequested = true;
    // The service without a countdown skips this step.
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
    // The order is alphabetical by method, not by code; each stop is independent of the others.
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
    // The guard is cleared again once the walk returns, and Stop clears it as well.
    StartGuard = true;
    StartAllDownloads();
    StartGuard = false;
}

void DownloadPipeline::cmdStopDownload_Click()
{
    // Clearing the guard here lets a start through after Stop, even while an earlier walk is still
    // unwinding.
    StartGuard = false;
    StopAllDownloads();
}

// ---------------------------------------------------------------- activity

bool DownloadPipeline::IsDownloading(int iSiteType) const
{
    // The answer comes from the stored rows' IsDownloading flag, not from the transfer objects.
    const auto list = modMain::GetDownloadList();
    if (!list)
        return false;
    // A cursor of our own, so that no service's working row moves.
    SiteRowCursor sites = list->NewSiteRowCursor();
    // A linear search for the site row whose ID equals the code; no such row, or no link rows
    // under it, means not downloading.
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
    // Every code from 1 to SiteCount counts, including the one that StartAllDownloads and
    // StopAllDownloads leave out.
    for (int code = 1; code <= SiteCount; ++code) {
        if (IsDownloading(code))
            return true;
    }
    return false;
}

void DownloadPipeline::CheckShutdown()
{
    // Inside StartAllDownloads the check is only noted, and it runs again when the outermost walk
    // ends.
    if (m_startAllDepth > 0) {
        m_shutdownCheckPending = true;
        return;
    }
    // The check goes on only when the box value is exactly 1 and no service is busy.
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

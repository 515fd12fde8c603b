#pragma once

#include "downloadlist/LinkRecognition.h"
#include "downloadlist/LinkWindow.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

#include <QString>

#include <memory>

class DownloadGrid;
class DownloadPipeline;
class ListGuard;
class MainPipelineWindow;
class MenuHost;
class SystemTray;
class WindowCommands;
namespace shell {
class InstanceLock;
}

// The main window: the link box, the download grid, the command buttons, the
// download folder and the two check boxes, on a frameless skinned frame of
// 800 x 495 pixels. It owns the download pipeline and link recognition and
// forwards their members; start-up, the hand-off receiver and the close rule
// live in files of their own (StartUp, HandoffReceiver, CloseRule).
class frmMain : public forms::Form, public LinkWindow
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // The program's one main window (the menus and dialogs reach it here); null when none.
    static frmMain* Instance();

    // The link box's text at start and the hint put back later.
    static QString LinkBoxDesignText();
    static QString LinkBoxHint();

    // The command line the program was started with (the start-up reads it).
    QString CommandLine;
    // Program-wide flags read at start-up.
    bool StartAfterCatch = false;
    bool DoNothing = true;

    // ---- Controls
    forms::FramePanel* fraMain = nullptr;
    forms::TextBox* txtLinks = nullptr;
    forms::SkinButton* cmdAddLinks = nullptr;
    ::DownloadGrid* DownloadGrid = nullptr;
    forms::SkinButton* cmdStartDownload = nullptr;
    forms::SkinButton* cmdStopDownload = nullptr;
    forms::SkinButton* cmdRemoveSelected = nullptr;
    forms::SkinButton* cmdClearList = nullptr;
    forms::SkinButton* cmdClearComplete = nullptr;
    forms::SkinButton* cmdClearError = nullptr;
    forms::SkinButton* cmdRedownload = nullptr;
    forms::SkinButton* cmdUp = nullptr;
    forms::SkinButton* cmdDown = nullptr;
    forms::SkinButton* cmdExpandCollapse = nullptr;
    forms::Label* lblDownloadFolder = nullptr;
    forms::Label* lblDownloadDirectory = nullptr;
    forms::Label* txtDownloadDir = nullptr;
    forms::SkinButton* cmdBrowse = nullptr;
    forms::CheckBox* chkCreate = nullptr;
    forms::Label* lblCreate = nullptr;
    forms::CheckBox* chkShutDown = nullptr;
    forms::Label* lblShutdown = nullptr;
    forms::SkinButton* lblOptions = nullptr;
    forms::SkinButton* lblUpdate = nullptr;
    forms::SkinButton* cmdHelp = nullptr;
    forms::SkinButton* cmdAbout = nullptr;
    forms::SkinButton* cmdMinimize = nullptr;
    forms::SkinButton* cmdTray = nullptr;
    forms::SkinButton* cmdClose = nullptr;
    forms::TextBox* txtCapture = nullptr;
    ::SystemTray* SystemTray = nullptr;

    // ---- Hooks for the pieces built elsewhere (not owned).
    void setMenuHost(MenuHost* menus) { m_menus = menus; }
    MenuHost* menuHost() const { return m_menus; }
    void setWindowCommands(WindowCommands* commands) { m_commands = commands; }

    // ---- Window controls and closing
    void cmdClose_Click();
    void ExitProgram() { cmdClose_Click(); }
    void cmdBrowse_Click();
    void chkCreate_Click();
    void lblCreate_Click();
    void lblShutdown_Click();
    void cmdHelp_Click();
    void lblUpdate_Click();
    void cmdAbout_Click();
    void lblOptions_Click();
    void cmdMinimize_Click();
    void cmdTray_Click();
    // Hides the window where the tray icon can bring it back; on a desktop
    // without a tray it minimises it to the taskbar instead, never lost.
    void HideToTray();
    void txtLinks_GotFocus();
    void txtLinks_LostFocus();
    void Form_MouseDown(int button, int shift, int x, int y);
    void fraMain_MouseDown(int button, int shift, int x, int y);
    // The tray icon's mouse message; the menu form answers it.
    void SystemTray_TrayMouseEvent(int message);
    // The update page's address for this version.
    static QString UpdatePageAddress();
    // The user's help page: in the program folder, else beside the executable,
    // where it ships.
    static QString HelpFile();

    // ---- Link intake and hand-off
    void cmdAddLinks_Click();
    void ParseLinks(const QString& sText, bool bShowTip, bool isCommand);
    void txtCapture_Change();

    // ---- Grid
    bool FormatDownloadGrid(bool bInit);
    void ExpandCollapseAllSites();
    void ScrollUp();
    void ScrollDown();

    // ---- Scheduler and activity (forwarded to the pipeline)
    DownloadPipeline& Pipeline() { return *m_pipeline; }
    void StartAllDownloads();
    void StopAllDownloads();
    void StartDownloadRapidShareLinks(bool bFromMenu);
    void StartDownloadYoutubeLinks(bool bFromMenu);
    void StartDownloadMegaUploadLinks(bool bFromMenu);
    void StartDownload4SharedLinks(bool bFromMenu);
    void StartDownloadMediaFireLinks(bool bFromMenu);
    void StartDownloadDepositFilesLinks(bool bFromMenu);
    void StartDownloadHotFileLinks(bool bFromMenu);
    void StartDownloadFileFactoryLinks(bool bFromMenu);
    void StopRapidShareDownloads();
    void StopYoutubeDownloads();
    void StopMegaUploadDownloads();
    void Stop4SharedDownloads();
    void StopMediaFireDownloads();
    void StopDepositFilesDownloads();
    void StopHotFileDownloads();
    void StopFileFactoryDownloads();
    bool IsDownloading(int iSiteType) const;
    bool IsAnyDownloading() const;
    void CheckShutdown();
    void cmdStartDownload_Click();
    void cmdStopDownload_Click();
    void cmdStartDownload_DropDownClick();
    void cmdStopDownload_DropDownClick();

    // ---- Start-up state
    // Set once the start-up comes to the saved list, before anything of its
    // load can let a hand-off in. Until then a save adds this run's links to
    // the saved list instead of replacing it.
    bool ListLoaded = false;
    // Set when the start-up ended the program early (hand-off or refusal).
    bool EndRequested = false;
    // Set when the start-up refused to run: the program ends with a failure.
    bool StartRefused = false;
    // Set when the start-up hid the window (a start with a command line).
    bool StartHidden = false;
    // The single-instance lock, held while the program runs.
    std::unique_ptr<shell::InstanceLock> InstanceMutex;
    // The guard of the saved list: one copy per data folder, whatever
    // runtime folder each names. Let go before the single-instance lock.
    std::unique_ptr<ListGuard> ListLock;

    // ---- LinkWindow
    void BalloonTipShow(const QString& prompt, int icon, const QString& title, int timeoutMs) override;
    void RebindDownloadGrid() override;
    void HideMediaFireRow() override;

    // Saves the list; false with the reason shown or returned (errorText) on failure.
    bool SaveLinkList(QString* errorText);
    // The steps the shut-down check and the close rule end the program with.
    void RemoveTrayIcon();
    void UnloadForms();

    // The window handle of a control (0 when it has none).
    static qint32 hWnd(const QWidget* control);

protected:
    void Form_Load() override;
    void Form_Unload() override;
    // A close from the window system runs the close rule.
    void Form_QueryClose() override { cmdClose_Click(); }
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void connectControls();

    std::unique_ptr<MainPipelineWindow> m_pipelineWindow;
    std::unique_ptr<DownloadPipeline> m_pipeline;
    LinkRecognition m_links;
    MenuHost* m_menus = nullptr;
    WindowCommands* m_commands = nullptr;
};

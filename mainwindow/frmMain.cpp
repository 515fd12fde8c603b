/*
 * The main window. It builds the skinned, fixed-size frameless form, wires its controls to
 * handlers, and forwards most of the work to helpers. Downloads go to DownloadPipeline through
 * MainPipelineWindow, the grid to DownloadGrid, parsing to m_links, list commands to
 * WindowCommands and menus to m_menus. Start-up, closing, list following and link hand-off are
 * delegated to StartUp, CloseRule, ListFollow and HandoffReceiver. The constructor records the
 * window as the instance and as modMain's link window, and the destructor undoes both. The
 * download folder and the sub-folder box are saved through StartUp::SaveSetting as soon as they
 * change.
 */
#include "mainwindow/frmMain.h"

#include "common/AppTexts.h"
#include "common/LinkHandoff.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"
#include "mainwindow/AppSkin.h"
#include "mainwindow/ButtonGlyph.h"
#include "mainwindow/CloseRule.h"
#include "mainwindow/DownloadGrid.h"
#include "mainwindow/DragForm.h"
#include "mainwindow/HandoffReceiver.h"
#include "mainwindow/ListFollow.h"
#include "mainwindow/ListGuard.h"
#include "mainwindow/MainPipelineWindow.h"
#include "mainwindow/MenuHost.h"
#include "mainwindow/StartUp.h"
#include "mainwindow/SystemTray.h"
#include "mainwindow/WindowCommands.h"
#include "mainwindow/modFileFolder.h"
#include "mainwindow/modHook.h"
#include "pipeline/DownloadPipeline.h"
#include "platform/forms/DoEvents.h"
#include "platform/forms/MsgBox.h"
#include "platform/shell/FolderPicker.h"
#include "platform/shell/InstanceLock.h"
#include "platform/shell/ShellOpen.h"
#include "platform/win/WidgetWindow.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMouseEvent>

namespace {

// This is the last window constructed; the destructor clears it only if it still points to that
// window.
frmMain* g_instance = nullptr;

// The hint is recognised by this sentence: txtLinks_GotFocus clears any text that contains it.
const QString kHintSentence1 = QStringLiteral(
    "Type or paste the sharing links, You can paste the whole web page and the program will extract the valid links.");
const QString kHintSentence2 = QStringLiteral("Also you can check Browser Integeration in the program options.");

// The maker's update host; the page and its query are fixed.
constexpr const char* kUpdateHost = "http://www.haulwise.example";

// Pixels per twip on the form's own scale (96 dots per inch).
constexpr int kTwipsPerPixel = 15;

} // namespace

frmMain::frmMain(QWidget* parent) : forms::Form(parent)
{
    // The pipeline is built on the pipeline window, so that window must exist first; both exist
    // before any control is built.
    g_instance = this;
    m_pipelineWindow = std::make_unique<MainPipelineWindow>(*this);
    m_pipeline = std::make_unique<DownloadPipeline>(*m_pipelineWindow);
    // The controls must exist before connectControls, which dereferences every control pointer.
    buildControls();
    connectControls();
    modMain::SetLinkWindow(this);
}

frmMain::~frmMain()
{
    modHook::SetWheelTarget(nullptr);
    // The link window is cleared only if it is still this window, so a newer window's registration
    // survives.
    if (modMain::GetLinkWindow() == this)
        modMain::SetLinkWindow(nullptr);
    if (g_instance == this)
        g_instance = nullptr;
}

frmMain* frmMain::Instance()
{
    return g_instance;
}

QString frmMain::LinkBoxDesignText()
{
    // This is the design-time text: 15 spaces, sentence 1, 14 spaces, CRLF, 39 spaces, sentence 2,
    // CRLF.
    return QString(15, u' ') + kHintSentence1 + QString(14, u' ') + QStringLiteral("\r\n") + QString(39, u' ')
           + kHintSentence2 + QStringLiteral("\r\n");
}

QString frmMain::LinkBoxHint()
{
    // This is the hint restored after adding links: one line with 9 leading spaces and 59 between
    // the sentences.
    return QString(9, u' ') + kHintSentence1 + QString(59, u' ') + kHintSentence2;
}

qint32 frmMain::hWnd(const QWidget* control)
{
    return win::widgetWindow(control);
}

// ---------------------------------------------------------------- controls

void frmMain::buildControls()
{
    setWindowTitle(AppTexts::Title);
    setWindowIcon(ButtonGlyph::AppIcon());
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(800, 495);
    AppSkin::ApplyTo(*this);

    fraMain = new forms::FramePanel(QStringLiteral("Haulwise Downloader"), this);
    fraMain->setGeometry(0, 0, 800, 495);
    QWidget* f = fraMain;

    auto button = [f](ButtonGlyph::Kind glyph, const QString& tip, QRect geometry) {
        auto* b = new forms::SkinButton(f);
        b->setGlyph(ButtonGlyph::painter(glyph));
        b->setToolTip(tip);
        b->setGeometry(geometry);
        return b;
    };
    // Caption buttons are flat, 28×24 and sit at y 6; only x differs.
    auto captionButton = [&](ButtonGlyph::Kind glyph, const QString& tip, int x) {
        forms::SkinButton* b = button(glyph, tip, QRect(x, 6, 28, 24));
        b->setFlat(true);
        return b;
    };

    // Caption strip: help and settings, then the window buttons.
    cmdHelp = captionButton(ButtonGlyph::Kind::Help, QStringLiteral("Help"), 580);
    lblOptions = captionButton(ButtonGlyph::Kind::Options, QStringLiteral("Options"), 610);
    lblUpdate = captionButton(ButtonGlyph::Kind::Update, QStringLiteral("Update"), 640);
    cmdAbout = captionButton(ButtonGlyph::Kind::About, QStringLiteral("About"), 670);
    cmdMinimize = captionButton(ButtonGlyph::Kind::Minimize, QStringLiteral("Minimize"), 708);
    cmdTray = captionButton(ButtonGlyph::Kind::Tray, QStringLiteral("Minimize to system tray"), 738);
    cmdClose = captionButton(ButtonGlyph::Kind::Close, QStringLiteral("Close"), 766);

    // The link box and its add button.
    txtLinks = new forms::TextBox(f);
    txtLinks->setMultiLine(true);
    txtLinks->setGeometry(12, 46, 694, 64);
    // The box opens with the design-time hint, which txtLinks_GotFocus clears on first focus.
    txtLinks->setText(LinkBoxDesignText());
    QPalette linkColours = txtLinks->palette();
    linkColours.setColor(QPalette::Base, QColor(64, 64, 64));
    linkColours.setColor(QPalette::Text, Qt::white);
    txtLinks->setPalette(linkColours);
    txtLinks->setObjectName(QStringLiteral("txtLinks"));
    cmdAddLinks = button(ButtonGlyph::Kind::Add, QStringLiteral("Add To Download List"), QRect(712, 46, 76, 64));
    cmdAddLinks->setAccent(true);

    // Start and Stop with their menus, then the list commands.
    cmdStartDownload = button(ButtonGlyph::Kind::Start, QStringLiteral("Complete and Error items will be skipped"),
                              QRect(12, 118, 150, 32));
    cmdStartDownload->setCaption(QStringLiteral("Start Download"));
    cmdStartDownload->setDropDown(true);
    cmdStopDownload = button(ButtonGlyph::Kind::Stop, QString(), QRect(168, 118, 150, 32));
    cmdStopDownload->setCaption(QStringLiteral("Stop Download"));
    cmdStopDownload->setDropDown(true);
    // Each list button lands 40 px after the previous one: Remove at 336 through Redownload at
    // 496. Then x is 536 plus 12, so Up sits at 548, Down at 588 and Expand/Collapse at 628.
    int x = 336;
    auto listButton = [&](ButtonGlyph::Kind glyph, const QString& tip) {
        forms::SkinButton* b = button(glyph, tip, QRect(x, 118, 36, 32));
        x += 40;
        return b;
    };
    cmdRemoveSelected = listButton(ButtonGlyph::Kind::Remove, QStringLiteral("Remove Selected Item(s)"));
    cmdClearList = listButton(ButtonGlyph::Kind::ClearAll, QStringLiteral("Clear List (Remove All Items)"));
    cmdClearComplete = listButton(ButtonGlyph::Kind::ClearComplete, QStringLiteral("Remove All Complete items"));
    cmdClearError = listButton(ButtonGlyph::Kind::ClearError, QStringLiteral("Remove All Error items"));
    cmdRedownload = listButton(
        ButtonGlyph::Kind::Redownload,
        QStringLiteral("Reset selected item(s) status to be downloaded next time you start download"));
    x += 12;
    cmdUp = listButton(ButtonGlyph::Kind::Up, QStringLiteral("Move Selected Waiting Item Up"));
    cmdDown = listButton(ButtonGlyph::Kind::Down, QStringLiteral("Move Selected Waiting Item Down"));
    cmdExpandCollapse = listButton(ButtonGlyph::Kind::ExpandCollapse, QStringLiteral("Expand/Collapse All"));

    DownloadGrid = new ::DownloadGrid(f);
    DownloadGrid->setObjectName(QStringLiteral("DownloadGrid"));
    DownloadGrid->setGeometry(12, 158, 776, 262);
    DownloadGrid->setToolTip(QStringLiteral("Download List"));

    // Download folder and the two check boxes.
    lblDownloadFolder = new forms::Label(QStringLiteral("Download Folder:"), f);
    lblDownloadFolder->setGeometry(12, 430, 110, 26);
    lblDownloadDirectory = new forms::Label(QStringLiteral("Download Directory:"), f);
    lblDownloadDirectory->hide();
    txtDownloadDir = new forms::Label(QString(), f);
    txtDownloadDir->setObjectName(QStringLiteral("txtDownloadDir"));
    txtDownloadDir->setGeometry(124, 430, 560, 26);
    txtDownloadDir->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cmdBrowse = button(ButtonGlyph::Kind::Folder, QString(), QRect(690, 430, 98, 26));
    cmdBrowse->setCaption(QStringLiteral("&Browse"));

    chkCreate = new forms::CheckBox(f);
    chkCreate->move(14, 465);
    lblCreate = new forms::Label(QStringLiteral("Create sub folder for each site"), f);
    lblCreate->setGeometry(38, 461, 240, 26);
    chkShutDown = new forms::CheckBox(f);
    chkShutDown->move(300, 465);
    lblShutdown = new forms::Label(QStringLiteral("Shutdown after all downloads complete"), f);
    lblShutdown->setGeometry(324, 461, 300, 26);
    for (forms::Label* l : {lblCreate, lblShutdown})
        l->setCursor(Qt::PointingHandCursor);

    // This is an invisible, zero-size box. Hand-off text reaches it by window handle, bound below
    // to LinkHandoff's class name, and its Change event passes the text to HandoffReceiver.
    txtCapture = new forms::TextBox(f);
    txtCapture->setMultiLine(false);
    txtCapture->setGeometry(0, 0, 0, 0);
    txtCapture->hide();

    // Tab walks the controls in the order the window lists them: the links,
    // the grid and its commands, the folder, the check boxes, then the
    // caption strip. The window opens with the grid in focus, so that the
    // link box keeps its hint until the user goes there.
    const QList<QWidget*> tabOrder = {txtLinks,      cmdAddLinks,       DownloadGrid, cmdStartDownload,
                                      cmdStopDownload, cmdRemoveSelected, cmdClearList, cmdClearComplete,
                                      cmdClearError, cmdRedownload,     cmdUp,        cmdDown,
                                      cmdExpandCollapse, cmdBrowse,     chkCreate,    chkShutDown,
                                      lblOptions,    lblUpdate,         cmdHelp,      cmdAbout,
                                      cmdMinimize,   cmdTray,           cmdClose};
    // Each call links one pair of neighbours, so the 23 widgets need 22 calls.
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    DownloadGrid->setFocus();

    // The tooltip is stored now and handed to whichever backend a later Create builds.
    SystemTray = new ::SystemTray(this);
    SystemTray->setToolTip(AppTexts::Title);

    // Windows for the controls input and messages reach by handle.
    win::BindWidget(this, "HaulwiseMainWindow");
    txtCapture->BindWindow(LinkHandoff::LinkBoxClassName);
    HandoffReceiver::Listen(*this);
    txtLinks->BindWindow("Edit");
    // The grid has no window of its own: its wheel turns reach the main
    // window's procedure chain, where the wheel hook scrolls it one line per
    // turn; the grid does not scroll by itself as well (eventFilter).
    DownloadGrid->viewport()->installEventFilter(this);
}

void frmMain::connectControls()
{
    connect(fraMain, &forms::FramePanel::MouseDown, this, &frmMain::fraMain_MouseDown);
    connect(txtLinks, &forms::TextBox::GotFocus, this, &frmMain::txtLinks_GotFocus);
    connect(txtLinks, &forms::TextBox::LostFocus, this, &frmMain::txtLinks_LostFocus);
    connect(txtCapture, &forms::TextBox::Change, this, &frmMain::txtCapture_Change);
    connect(cmdAddLinks, &forms::SkinButton::Click, this, &frmMain::cmdAddLinks_Click);
    connect(cmdStartDownload, &forms::SkinButton::Click, this, &frmMain::cmdStartDownload_Click);
    connect(cmdStartDownload, &forms::SkinButton::DropDownClick, this, &frmMain::cmdStartDownload_DropDownClick);
    connect(cmdStopDownload, &forms::SkinButton::Click, this, &frmMain::cmdStopDownload_Click);
    connect(cmdStopDownload, &forms::SkinButton::DropDownClick, this, &frmMain::cmdStopDownload_DropDownClick);
    connect(cmdExpandCollapse, &forms::SkinButton::Click, this, &frmMain::ExpandCollapseAllSites);

    // m_commands is read at click time, not at connect time. Before setWindowCommands supplies an
    // object, a click does nothing.
    auto command = [this](forms::SkinButton* b, void (WindowCommands::*handler)()) {
        connect(b, &forms::SkinButton::Click, this, [this, handler] {
            if (m_commands)
                (m_commands->*handler)();
        });
    };
    command(cmdRemoveSelected, &WindowCommands::cmdRemoveSelected_Click);
    command(cmdClearList, &WindowCommands::cmdClearList_Click);
    command(cmdClearComplete, &WindowCommands::cmdClearComplete_Click);
    command(cmdClearError, &WindowCommands::cmdClearError_Click);
    command(cmdRedownload, &WindowCommands::cmdRedownload_Click);
    command(cmdUp, &WindowCommands::cmdUp_Click);
    command(cmdDown, &WindowCommands::cmdDown_Click);

    connect(cmdBrowse, &forms::SkinButton::Click, this, &frmMain::cmdBrowse_Click);
    connect(chkCreate, &forms::CheckBox::Click, this, &frmMain::chkCreate_Click);
    connect(lblCreate, &forms::Label::Click, this, &frmMain::lblCreate_Click);
    connect(lblShutdown, &forms::Label::Click, this, &frmMain::lblShutdown_Click);
    connect(lblOptions, &forms::SkinButton::Click, this, &frmMain::lblOptions_Click);
    connect(lblUpdate, &forms::SkinButton::Click, this, &frmMain::lblUpdate_Click);
    connect(cmdHelp, &forms::SkinButton::Click, this, &frmMain::cmdHelp_Click);
    connect(cmdAbout, &forms::SkinButton::Click, this, &frmMain::cmdAbout_Click);
    connect(cmdMinimize, &forms::SkinButton::Click, this, &frmMain::cmdMinimize_Click);
    connect(cmdTray, &forms::SkinButton::Click, this, &frmMain::cmdTray_Click);
    connect(cmdClose, &forms::SkinButton::Click, this, &frmMain::cmdClose_Click);
    connect(SystemTray, &::SystemTray::TrayMouseEvent, this, &frmMain::SystemTray_TrayMouseEvent);
}

// ---------------------------------------------------------------- start-up and closing

void frmMain::Form_Load()
{
    StartUp::Form_Load(*this);
}

void frmMain::Form_Unload()
{
}

void frmMain::cmdClose_Click()
{
    CloseRule::cmdClose_Click(*this);
}

bool frmMain::SaveLinkList(QString* errorText)
{
    // Links are counted over sites 1 to SiteCount; that count decides whether an unloaded or
    // foreign list may be written.
    int links = 0;
    for (int site = 1; site <= SiteCount; ++site)
        links += modDownSession::GetSiteItems(site).RecordCount();
    // The list goes where the data folder's path leads now.
    switch (ListFollow::BeforeSave(*this, errorText)) {
    case ListFollow::Outcome::Kept:
        break;
    case ListFollow::Outcome::HandedOver:
        // The copy that guards the path took the links: its list is not written over.
        return true;
    case ListFollow::Outcome::Failed:
        // Without links nothing is lost, and the list there is not this copy's.
        return links == 0;
    }
    if (!ListLoaded) {
        // The start-up ended before it read the saved list: links this run
        // took in are added to it, never written over it; with none it is
        // left as it is.
        if (links == 0)
            return true;
        modDownSession::LoadLinkListQuietly();
        // It is marked as loaded so that a later save does not merge the saved list a second time.
        ListLoaded = true;
    }
    return modDownSession::SaveLinkList(errorText);
}

void frmMain::RemoveTrayIcon()
{
    SystemTray->Remove();
}

void frmMain::UnloadForms()
{
    // Called deep inside pipeline calls: unload once they have returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_menus)
                m_menus->Unload();
            Unload();
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- window controls

void frmMain::cmdBrowse_Click()
{
    // The loop runs until the user cancels, which gives an empty folder, or picks a folder that is
    // not on a CD-ROM drive. A CD-ROM pick shows a warning and reopens the picker.
    for (;;) {
        const QString folder =
            modFileFolder::BrowseForFolder(hWnd(this), QStringLiteral("Please, Select the download folder."));
        if (folder.isEmpty())
            return;
        if (win32::GetDriveTypeA(folder) == win32::DRIVE_CDROM) {
            forms::MsgBox(QStringLiteral("Selected drive is CD ROM, Please select another folder"),
                          forms::vbExclamation, AppTexts::Title);
            continue;
        }
        txtDownloadDir->setText(folder);
        // The folder is shown and saved under DownDir at once.
        StartUp::SaveSetting(QStringLiteral("DownDir"), folder);
        return;
    }
}

void frmMain::chkCreate_Click()
{
    // The check box's numeric value is saved as text under CreatSubDir.
    StartUp::SaveSetting(QStringLiteral("CreatSubDir"), QString::number(chkCreate->Value()));
}

void frmMain::lblCreate_Click()
{
    // 1 - Value toggles between 0 and 1. The label then saves the setting the same way a click on
    // the box does.
    chkCreate->setValue(1 - chkCreate->Value());
    StartUp::SaveSetting(QStringLiteral("CreatSubDir"), QString::number(chkCreate->Value()));
}

void frmMain::lblShutdown_Click()
{
    // Unlike lblCreate, this only toggles the box and saves nothing.
    chkShutDown->setValue(1 - chkShutDown->Value());
}

QString frmMain::HelpFile()
{
    return modMain::ProgramFolder() + QStringLiteral("/Help.html");
}

void frmMain::cmdHelp_Click()
{
    const QString help = HelpFile();
    // The file is checked first, so a missing file gets its own message, separate from the one
    // shown when no program can open it.
    if (!QFileInfo(help).isFile()) {
        forms::MsgBox(QStringLiteral("The help file was not found: ") + help, forms::vbExclamation, AppTexts::Title);
        return;
    }
    shell::OpenDocumentOrTell(help, [help] {
        forms::MsgBox(QStringLiteral("Nothing on this computer could open the help file. Open it with a web browser: ")
                          + help,
                      forms::vbExclamation, AppTexts::Title);
    });
}

QString frmMain::UpdatePageAddress()
{
    // The address is the fixed host and page, followed by the current version text after V= and a
    // fixed N parameter.
    return QString::fromLatin1(kUpdateHost) + QStringLiteral("/updates.html?V=") + AppVersion::Text()
           + QStringLiteral("&N=HaulwiseDownloadManager");
}

void frmMain::lblUpdate_Click()
{
    const QString page = UpdatePageAddress();
    shell::OpenDocumentOrTell(page, [page] {
        forms::MsgBox(QStringLiteral("Nothing on this computer could open the update page. Open it with a web browser: ")
                          + page,
                      forms::vbExclamation, AppTexts::Title);
    });
}

void frmMain::cmdAbout_Click()
{
    if (m_commands)
        m_commands->ShowAbout(this);
}

void frmMain::lblOptions_Click()
{
    if (m_commands)
        m_commands->ShowOptions(this);
}

void frmMain::cmdMinimize_Click()
{
    setWindowState(windowState() | Qt::WindowMinimized);
}

void frmMain::cmdTray_Click()
{
    HideToTray();
}

void frmMain::HideToTray()
{
    // The window is hidden only when a tray icon can bring it back through
    // SystemTray_TrayMouseEvent. Otherwise it is minimized, so it stays reachable.
    if (SystemTray->ShownInTray())
        hide();
    else
        showMinimized();
}

void frmMain::txtLinks_GotFocus()
{
    // Only text containing sentence 1 counts as the hint, so anything the user typed is kept.
    if (txtLinks->Text().contains(kHintSentence1, Qt::CaseSensitive))
        txtLinks->setText(QString());
}

void frmMain::txtLinks_LostFocus()
{
    // Whitespace-only text counts as empty, and the hint comes back after a leading CRLF.
    if (txtLinks->Text().trimmed().isEmpty())
        txtLinks->setText(QStringLiteral("\r\n") + LinkBoxHint());
}

void frmMain::Form_MouseDown(int, int, int, int y)
{
    // y is in twips, pixels × 15, so y < 80 means pixel rows 0 to 5; only that strip starts a
    // drag.
    if (y < 80)
        modMain::DragForm(hWnd(this));
}

void frmMain::SystemTray_TrayMouseEvent(int message)
{
    // When the menu form exists, it handles every tray message, clicks included.
    if (m_menus) {
        m_menus->SystemTray_TrayMouseEvent(message);
        return;
    }
    // Without the menu form a click still brings a hidden window back.
    if (message == ::SystemTray::LeftButtonUp || message == ::SystemTray::LeftButtonDoubleClick) {
        show();
        // Clearing the minimized flag also restores a window that HideToTray minimized instead of
        // hiding.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        activateWindow();
    }
}

void frmMain::fraMain_MouseDown(int, int, int, int)
{
    modMain::DragForm(hWnd(this));
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true stops wheel events on the grid's viewport here; every other event goes to the
    // base class.
    if (event->type() == QEvent::Wheel && watched == DownloadGrid->viewport())
        return true;
    return forms::Form::eventFilter(watched, event);
}

void frmMain::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The pressed button is ORed into the held buttons, and the position is scaled to twips. A
    // click at pixel y 5 therefore arrives as 75.
    Form_MouseDown(forms::MouseButtonValue(event->buttons() | event->button()), forms::ShiftValue(event->modifiers()),
                   pos.x() * kTwipsPerPixel, pos.y() * kTwipsPerPixel);
}

// ---------------------------------------------------------------- link intake

void frmMain::cmdAddLinks_Click()
{
    // The text is parsed without a tip and not as a command. The box then gets the one-line hint,
    // and StartAfterCatch starts every download.
    ParseLinks(txtLinks->Text(), false, false);
    txtLinks->setText(LinkBoxHint());
    if (StartAfterCatch)
        StartAllDownloads();
}

void frmMain::ParseLinks(const QString& sText, bool bShowTip, bool isCommand)
{
    m_links.ParseLinks(sText, bShowTip, isCommand);
}

void frmMain::txtCapture_Change()
{
    HandoffReceiver::txtCapture_Change(*this);
}

// ---------------------------------------------------------------- grid

bool frmMain::FormatDownloadGrid(bool bInit)
{
    return DownloadGrid->FormatDownloadGrid(bInit);
}

void frmMain::RebindDownloadGrid()
{
    DownloadGrid->RebindDownloadGrid();
}

void frmMain::HideMediaFireRow()
{
    DownloadGrid->HideMediaFireRow();
}

void frmMain::ExpandCollapseAllSites()
{
    DownloadGrid->ExpandCollapseAllSites();
}

void frmMain::ScrollUp()
{
    DownloadGrid->ScrollUp();
}

void frmMain::ScrollDown()
{
    DownloadGrid->ScrollDown();
}

// ---------------------------------------------------------------- LinkWindow

void frmMain::BalloonTipShow(const QString& prompt, int icon, const QString& title, int timeoutMs)
{
    // The argument order changes here: this method takes the prompt before the icon, while
    // SystemTray takes the icon first.
    SystemTray->BalloonTipShow(icon, prompt, title, timeoutMs);
}

// ---------------------------------------------------------------- pipeline forwarders

void frmMain::StartAllDownloads() { m_pipeline->StartAllDownloads(); }
void frmMain::StopAllDownloads() { m_pipeline->StopAllDownloads(); }
void frmMain::StartDownloadRapidShareLinks(bool bFromMenu) { m_pipeline->StartDownloadRapidShareLinks(bFromMenu); }
void frmMain::StartDownloadYoutubeLinks(bool bFromMenu) { m_pipeline->StartDownloadYoutubeLinks(bFromMenu); }
void frmMain::StartDownloadMegaUploadLinks(bool bFromMenu) { m_pipeline->StartDownloadMegaUploadLinks(bFromMenu); }
void frmMain::StartDownload4SharedLinks(bool bFromMenu) { m_pipeline->StartDownload4SharedLinks(bFromMenu); }
void frmMain::StartDownloadMediaFireLinks(bool bFromMenu) { m_pipeline->StartDownloadMediaFireLinks(bFromMenu); }
void frmMain::StartDownloadDepositFilesLinks(bool bFromMenu) { m_pipeline->StartDownloadDepositFilesLinks(bFromMenu); }
void frmMain::StartDownloadHotFileLinks(bool bFromMenu) { m_pipeline->StartDownloadHotFileLinks(bFromMenu); }
void frmMain::StartDownloadFileFactoryLinks(bool bFromMenu) { m_pipeline->StartDownloadFileFactoryLinks(bFromMenu); }
void frmMain::StopRapidShareDownloads() { m_pipeline->StopRapidShareDownloads(); }
void frmMain::StopYoutubeDownloads() { m_pipeline->StopYoutubeDownloads(); }
void frmMain::StopMegaUploadDownloads() { m_pipeline->StopMegaUploadDownloads(); }
void frmMain::Stop4SharedDownloads() { m_pipeline->Stop4SharedDownloads(); }
void frmMain::StopMediaFireDownloads() { m_pipeline->StopMediaFireDownloads(); }
void frmMain::StopDepositFilesDownloads() { m_pipeline->StopDepositFilesDownloads(); }
void frmMain::StopHotFileDownloads() { m_pipeline->StopHotFileDownloads(); }
void frmMain::StopFileFactoryDownloads() { m_pipeline->StopFileFactoryDownloads(); }
bool frmMain::IsDownloading(int iSiteType) const { return m_pipeline->IsDownloading(iSiteType); }
bool frmMain::IsAnyDownloading() const { return m_pipeline->IsAnyDownloading(); }
void frmMain::CheckShutdown() { m_pipeline->CheckShutdown(); }
void frmMain::cmdStartDownload_Click() { m_pipeline->cmdStartDownload_Click(); }
void frmMain::cmdStopDownload_Click() { m_pipeline->cmdStopDownload_Click(); }

void frmMain::cmdStartDownload_DropDownClick()
{
    // Pending events are processed before the menu opens. Without m_menus no menu appears.
    forms::DoEvents();
    // The menu opens at the button's top-right corner, in global coordinates.
    if (m_menus)
        m_menus->PopupStartMenu(cmdStartDownload->mapToGlobal(QPoint(cmdStartDownload->width(), 0)));
}

void frmMain::cmdStopDownload_DropDownClick()
{
    forms::DoEvents();
    if (m_menus)
        m_menus->PopupStopMenu(cmdStopDownload->mapToGlobal(QPoint(cmdStopDownload->width(), 0)));
}

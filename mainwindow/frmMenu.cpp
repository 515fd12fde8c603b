/*
 * Builds and serves the pop-up menus the main window and the tray icon use: a Start menu, a Stop
 * menu and the tray menu with its Downloads submenu. Each item's handler reaches the program's
 * main window through frmMain::Instance() and calls its start or stop member for one site, found
 * by site code in the kServices table. A right click on the tray icon rewrites each tray site item
 * to read "Start" or "Stop" from that site's current state before showing the menu. Clicking such
 * an item later reads that caption back to choose which call to make.
 */
#include "mainwindow/frmMenu.h"

#include "downloadlist/DownloadList.h"
#include "mainwindow/AppSkin.h"
#include "mainwindow/frmMain.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

namespace {

// One row per site, tying its site code to the name shown in tray captions and to the main
// window's start and stop members, which are called through these pointers.
struct Service
{
    int code;
    const char* name; // as the tray toggles show it
    void (frmMain::*start)(bool bFromMenu);
    void (frmMain::*stop)();
};

// Looked up by code, not by position, so the row order need not match the order of the tray loop
// or of toggleOf.
constexpr Service kServices[] = {
    {SiteCode::RapidShare, "RapidShare", &frmMain::StartDownloadRapidShareLinks, &frmMain::StopRapidShareDownloads},
    {SiteCode::Youtube, "Youtube", &frmMain::StartDownloadYoutubeLinks, &frmMain::StopYoutubeDownloads},
    {SiteCode::MegaUpload, "MegaUpload", &frmMain::StartDownloadMegaUploadLinks, &frmMain::StopMegaUploadDownloads},
    {SiteCode::FourShared, "4Shared", &frmMain::StartDownload4SharedLinks, &frmMain::Stop4SharedDownloads},
    {SiteCode::MediaFire, "MediaFire", &frmMain::StartDownloadMediaFireLinks, &frmMain::StopMediaFireDownloads},
    {SiteCode::DepositFiles, "DepositFiles", &frmMain::StartDownloadDepositFilesLinks,
     &frmMain::StopDepositFilesDownloads},
    {SiteCode::HotFile, "HotFile", &frmMain::StartDownloadHotFileLinks, &frmMain::StopHotFileDownloads},
    {SiteCode::FileFactory, "FileFactory", &frmMain::StartDownloadFileFactoryLinks, &frmMain::StopFileFactoryDownloads},
};

// Linear search over the eight rows; returns the first match, or null for a code with no row,
// which start, stop and serviceName then turn into no call or an empty name.
const Service* serviceOf(int siteCode)
{
    for (const Service& s : kServices)
        if (s.code == siteCode)
            return &s;
    return nullptr;
}

// Does nothing when there is no main window. Otherwise it shows, un-minimises, raises and
// activates it; for example, a window hidden to the tray while minimised comes back at normal size
// and in front.
void restoreMainWindow()
{
    frmMain* main = frmMain::Instance();
    if (!main)
        return;
    main->show();
    // Clears only the minimised and maximised bits and keeps any other state bits the window has.
    main->setWindowState(main->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    main->raise();
    main->activateWindow();
}

} // namespace

// buildMenus runs before AppSkin::ApplyToMenus so the menus already exist when the form is handed
// to the skin.
frmMenu::frmMenu(QWidget* parent) : forms::Form(parent)
{
    setWindowTitle(QStringLiteral("Menu Holder"));
    Label1 = new forms::Label(QStringLiteral("This form is just a menu holder"), this);
    Label1->setGeometry(8, 8, 240, 24);
    resize(256, 40);
    buildMenus();
    AppSkin::ApplyToMenus(*this);
}

frmMenu::~frmMenu() = default;

void frmMenu::buildMenus()
{
    // Adds an item with a Latin-1 caption and connects its triggered signal to a member of this
    // form; the form is the connection's context, so the connection ends when the form is
    // destroyed. The action is returned so it can be kept in a field.
    auto item = [this](QMenu* menu, const char* caption, void (frmMenu::*handler)()) {
        QAction* a = menu->addAction(QString::fromLatin1(caption));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };

    mnuStart = new QMenu(QStringLiteral("Start"), this);
    mnuAll = item(mnuStart, "Start All", &frmMenu::mnuAll_Click);
    mnuSep = mnuStart->addSeparator();
    mnuRapidshare = item(mnuStart, "Start Rapidshare", &frmMenu::mnuRapidshare_Click);
    mnuYoutube = item(mnuStart, "Start Youtube", &frmMenu::mnuYoutube_Click);
    mnuMegaUpload = item(mnuStart, "Start Megaupload", &frmMenu::mnuMegaUpload_Click);
    mnu4Shared = item(mnuStart, "Start 4Shared", &frmMenu::mnu4Shared_Click);
    mnuMediaFire = item(mnuStart, "Start Mediafire", &frmMenu::mnuMediaFire_Click);
    mnuDepositeFiles = item(mnuStart, "Start DepositeFiles", &frmMenu::mnuDepositeFiles_Click);
    mnuHotFile = item(mnuStart, "Start Hotfile", &frmMenu::mnuHotFile_Click);
    mnuFileFactory = item(mnuStart, "Start FileFactory", &frmMenu::mnuFileFactory_Click);

    mnuStop = new QMenu(QStringLiteral("Stop"), this);
    mnuSAll = item(mnuStop, "Stop All", &frmMenu::mnuSAll_Click);
    mnuSep2 = mnuStop->addSeparator();
    mnuSRapidshare = item(mnuStop, "Stop Rapidshare", &frmMenu::mnuSRapidshare_Click);
    mnuSYoutube = item(mnuStop, "Stop Youtube", &frmMenu::mnuSYoutube_Click);
    mnuSMegaUpload = item(mnuStop, "Stop Megaupload", &frmMenu::mnuSMegaUpload_Click);
    mnuS4Shared = item(mnuStop, "Stop 4Shared", &frmMenu::mnuS4Shared_Click);
    mnuSMediaFire = item(mnuStop, "Stop Mediafire", &frmMenu::mnuSMediaFire_Click);
    mnuSDepositeFiles = item(mnuStop, "Stop DepositeFiles", &frmMenu::mnuSDepositeFiles_Click);
    mnuSHotFile = item(mnuStop, "Stop Hotfile", &frmMenu::mnuSHotFile_Click);
    mnuSFileFactory = item(mnuStop, "Stop FileFactory", &frmMenu::mnuSFileFactory_Click);

    // The site items under Downloads start out reading "Start ..." and are relabelled on each
    // right click of the tray icon.
    TRAYMENU = new QMenu(QStringLiteral("TRAYMENU"), this);
    mnuShow = item(TRAYMENU, "Show Haulwise Download manager", &frmMenu::mnuShow_Click);
    mnuSep3 = TRAYMENU->addSeparator();
    mnuDownloads = TRAYMENU->addMenu(QStringLiteral("Downloads"));
    mnuStatAllSites = item(mnuDownloads, "Start All Sites", &frmMenu::mnuStatAllSites_Click);
    mnuStopAllSites = item(mnuDownloads, "Stop All Sites", &frmMenu::mnuStopAllSites_Click);
    mnuSep4 = mnuDownloads->addSeparator();
    mnuStartRapidShare = item(mnuDownloads, "Start RapidShare", &frmMenu::mnuStartRapidShare_Click);
    mnuStartYoutube = item(mnuDownloads, "Start Youtube", &frmMenu::mnuStartYoutube_Click);
    mnuStartMegaUpload = item(mnuDownloads, "Start MegaUpload", &frmMenu::mnuStartMegaUpload_Click);
    mnuStart4Shared = item(mnuDownloads, "Start 4Shared", &frmMenu::mnuStart4Shared_Click);
    mnuStartMediaFire = item(mnuDownloads, "Start MediaFire", &frmMenu::mnuStartMediaFire_Click);
    mnuStartDepoSitFiles = item(mnuDownloads, "Start DepositFiles", &frmMenu::mnuStartDepoSitFiles_Click);
    mnuStartHotFile = item(mnuDownloads, "Start HotFile", &frmMenu::mnuStartHotFile_Click);
    mnuStartFileFactory = item(mnuDownloads, "Start FileFactory", &frmMenu::mnuStartFileFactory_Click);
    mnuSep5 = TRAYMENU->addSeparator();
    mnuExit = item(TRAYMENU, "Exit Haulwise Download manager", &frmMenu::mnuExit_Click);

    // MediaFire's links are never recognised: its items stay in place, switched off.
    for (QAction* off : {mnuMediaFire, mnuSMediaFire, mnuStartMediaFire})
        off->setEnabled(false);
}

// ---------------------------------------------------------------- pop-ups

void frmMenu::PopupStartMenu(QPoint screenPos)
{
    // Returns at once; the chosen item's handler runs later through its connection.
    mnuStart->popup(screenPos);
}

void frmMenu::PopupStopMenu(QPoint screenPos)
{
    mnuStop->popup(screenPos);
}

void frmMenu::SystemTray_TrayMouseEvent(int message)
{
    frmMain* main = frmMain::Instance();
    // Left button up and double-click only restore the window; right button up goes on to the
    // menu; any other message is ignored.
    switch (message) {
    case 514: // left button up
    case 515: // left double-click
        restoreMainWindow();
        return;
    case 517: // right button up
        break;
    default:
        return;
    }
    if (!main)
        return;
    // A hidden window is left hidden; only a visible one is brought forward.
    if (main->isVisible())
        main->activateWindow();
    // Start All is always offered; Stop All only while at least one site is downloading.
    mnuStatAllSites->setEnabled(true);
    mnuStopAllSites->setEnabled(main->IsAnyDownloading());
    // For example, if HotFile is downloading its item becomes "Stop HotFile", otherwise "Start
    // HotFile". Every code in this list has both a toggle and a kServices row, so toggleOf is
    // never null here. MediaFire is relabelled too but stays disabled.
    for (int code : {SiteCode::RapidShare, SiteCode::Youtube, SiteCode::FourShared, SiteCode::MegaUpload,
                     SiteCode::MediaFire, SiteCode::DepositFiles, SiteCode::HotFile, SiteCode::FileFactory}) {
        const QString verb = main->IsDownloading(code) ? QStringLiteral("Stop ") : QStringLiteral("Start ");
        toggleOf(code)->setText(verb + serviceName(code));
    }
    // Pops up at the cursor, since the tray message carries no position.
    TRAYMENU->popup(QCursor::pos());
}

// ---------------------------------------------------------------- services

QAction* frmMenu::toggleOf(int siteCode) const
{
    // Null for any code outside the eight sites; toggle uses the result without a check, so it
    // must get one of these codes.
    switch (siteCode) {
    case SiteCode::RapidShare: return mnuStartRapidShare;
    case SiteCode::Youtube: return mnuStartYoutube;
    case SiteCode::MegaUpload: return mnuStartMegaUpload;
    case SiteCode::FourShared: return mnuStart4Shared;
    case SiteCode::MediaFire: return mnuStartMediaFire;
    case SiteCode::DepositFiles: return mnuStartDepoSitFiles;
    case SiteCode::HotFile: return mnuStartHotFile;
    case SiteCode::FileFactory: return mnuStartFileFactory;
    default: return nullptr;
    }
}

// Empty string for a code with no row in kServices.
QString frmMenu::serviceName(int siteCode)
{
    const Service* s = serviceOf(siteCode);
    return s ? QString::fromLatin1(s->name) : QString();
}

// Passes true as bFromMenu. Does nothing when there is no main window or the code is unknown.
void frmMenu::start(int siteCode)
{
    frmMain* main = frmMain::Instance();
    if (const Service* s = serviceOf(siteCode); main && s)
        (main->*(s->start))(true);
}

// Does nothing when there is no main window or the code is unknown.
void frmMenu::stop(int siteCode)
{
    frmMain* main = frmMain::Instance();
    if (const Service* s = serviceOf(siteCode); main && s)
        (main->*(s->stop))();
}

void frmMenu::toggle(int siteCode)
{
    // Goes by the caption set at the last right click, not by the state now. For example, "Stop
    // Youtube" gives "Stop " as its first five characters, which is not "Start", so the downloads
    // are stopped.
    if (toggleOf(siteCode)->text().left(5) == QLatin1String("Start"))
        start(siteCode);
    else
        stop(siteCode);
}

// ---------------------------------------------------------------- item handlers

void frmMenu::mnuAll_Click()
{
    if (frmMain* main = frmMain::Instance())
        main->StartAllDownloads();
}

void frmMenu::mnuSAll_Click()
{
    if (frmMain* main = frmMain::Instance())
        main->StopAllDownloads();
}

// The tray's all-sites items share the Start and Stop menus' handlers.
void frmMenu::mnuStatAllSites_Click() { mnuAll_Click(); }
void frmMenu::mnuStopAllSites_Click() { mnuSAll_Click(); }

// The Start and Stop menu items always start or always stop, whatever the site's state.
void frmMenu::mnuRapidshare_Click() { start(SiteCode::RapidShare); }
void frmMenu::mnuYoutube_Click() { start(SiteCode::Youtube); }
void frmMenu::mnuMegaUpload_Click() { start(SiteCode::MegaUpload); }
void frmMenu::mnu4Shared_Click() { start(SiteCode::FourShared); }
void frmMenu::mnuMediaFire_Click() { start(SiteCode::MediaFire); }
void frmMenu::mnuDepositeFiles_Click() { start(SiteCode::DepositFiles); }
void frmMenu::mnuHotFile_Click() { start(SiteCode::HotFile); }
void frmMenu::mnuFileFactory_Click() { start(SiteCode::FileFactory); }

void frmMenu::mnuSRapidshare_Click() { stop(SiteCode::RapidShare); }
void frmMenu::mnuSYoutube_Click() { stop(SiteCode::Youtube); }
void frmMenu::mnuSMegaUpload_Click() { stop(SiteCode::MegaUpload); }
void frmMenu::mnuS4Shared_Click() { stop(SiteCode::FourShared); }
void frmMenu::mnuSMediaFire_Click() { stop(SiteCode::MediaFire); }
void frmMenu::mnuSDepositeFiles_Click() { stop(SiteCode::DepositFiles); }
void frmMenu::mnuSHotFile_Click() { stop(SiteCode::HotFile); }
void frmMenu::mnuSFileFactory_Click() { stop(SiteCode::FileFactory); }

// The tray site items flip between start and stop by their current caption.
void frmMenu::mnuStartRapidShare_Click() { toggle(SiteCode::RapidShare); }
void frmMenu::mnuStartYoutube_Click() { toggle(SiteCode::Youtube); }
void frmMenu::mnuStartMegaUpload_Click() { toggle(SiteCode::MegaUpload); }
void frmMenu::mnuStart4Shared_Click() { toggle(SiteCode::FourShared); }
void frmMenu::mnuStartMediaFire_Click() { toggle(SiteCode::MediaFire); }
void frmMenu::mnuStartDepoSitFiles_Click() { toggle(SiteCode::DepositFiles); }
void frmMenu::mnuStartHotFile_Click() { toggle(SiteCode::HotFile); }
void frmMenu::mnuStartFileFactory_Click() { toggle(SiteCode::FileFactory); }

void frmMenu::mnuShow_Click()
{
    restoreMainWindow();
}

void frmMenu::mnuExit_Click()
{
    // ExitProgram runs the same close rule as the window's close button.
    if (frmMain* main = frmMain::Instance())
        main->ExitProgram();
}

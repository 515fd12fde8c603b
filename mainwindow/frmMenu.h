#pragma once

#include "mainwindow/MenuHost.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

#include <QString>

class QAction;
class QMenu;
class frmMain;

// The form that holds the pop-up menus and is never shown: the Start and Stop
// menus of the main window's drop-down arrows and the tray menu. Each item
// calls one member of the program's main window (frmMain::Instance()). The
// menus belong to this form, not to the main window, so the tray menu works
// while the main window is hidden.
class frmMenu : public forms::Form, public MenuHost
{
    Q_OBJECT
public:
    explicit frmMenu(QWidget* parent = nullptr);
    ~frmMenu() override;

    // ---- MenuHost
    void Load() override { forms::Form::Load(); }
    void Unload() override { forms::Form::Unload(); }
    void PopupStartMenu(QPoint screenPos) override;
    void PopupStopMenu(QPoint screenPos) override;
    // 514 and 515 restore the main window; 517 brings the toggles' captions
    // and "Stop All Sites" up to date and pops the tray menu up at the mouse.
    void SystemTray_TrayMouseEvent(int message) override;

    forms::Label* Label1 = nullptr;

    QMenu* mnuStart = nullptr;
    QAction* mnuAll = nullptr;
    QAction* mnuSep = nullptr;
    QAction* mnuRapidshare = nullptr;
    QAction* mnuYoutube = nullptr;
    QAction* mnuMegaUpload = nullptr;
    QAction* mnu4Shared = nullptr;
    QAction* mnuMediaFire = nullptr;
    QAction* mnuDepositeFiles = nullptr;
    QAction* mnuHotFile = nullptr;
    QAction* mnuFileFactory = nullptr;

    QMenu* mnuStop = nullptr;
    QAction* mnuSAll = nullptr;
    QAction* mnuSep2 = nullptr;
    QAction* mnuSRapidshare = nullptr;
    QAction* mnuSYoutube = nullptr;
    QAction* mnuSMegaUpload = nullptr;
    QAction* mnuS4Shared = nullptr;
    QAction* mnuSMediaFire = nullptr;
    QAction* mnuSDepositeFiles = nullptr;
    QAction* mnuSHotFile = nullptr;
    QAction* mnuSFileFactory = nullptr;

    QMenu* TRAYMENU = nullptr;
    QAction* mnuShow = nullptr;
    QAction* mnuSep3 = nullptr;
    QMenu* mnuDownloads = nullptr;
    QAction* mnuStatAllSites = nullptr;
    QAction* mnuStopAllSites = nullptr;
    QAction* mnuSep4 = nullptr;
    QAction* mnuStartRapidShare = nullptr;
    QAction* mnuStartYoutube = nullptr;
    QAction* mnuStartMegaUpload = nullptr;
    QAction* mnuStart4Shared = nullptr;
    QAction* mnuStartMediaFire = nullptr;
    QAction* mnuStartDepoSitFiles = nullptr;
    QAction* mnuStartHotFile = nullptr;
    QAction* mnuStartFileFactory = nullptr;
    QAction* mnuSep5 = nullptr;
    QAction* mnuExit = nullptr;

    // ---- Item handlers
    void mnuAll_Click();
    void mnuRapidshare_Click();
    void mnuYoutube_Click();
    void mnuMegaUpload_Click();
    void mnu4Shared_Click();
    void mnuMediaFire_Click();
    void mnuDepositeFiles_Click();
    void mnuHotFile_Click();
    void mnuFileFactory_Click();
    void mnuSAll_Click();
    void mnuSRapidshare_Click();
    void mnuSYoutube_Click();
    void mnuSMegaUpload_Click();
    void mnuS4Shared_Click();
    void mnuSMediaFire_Click();
    void mnuSDepositeFiles_Click();
    void mnuSHotFile_Click();
    void mnuSFileFactory_Click();
    void mnuShow_Click();
    void mnuStatAllSites_Click();
    void mnuStopAllSites_Click();
    void mnuStartRapidShare_Click();
    void mnuStartYoutube_Click();
    void mnuStartMegaUpload_Click();
    void mnuStart4Shared_Click();
    void mnuStartMediaFire_Click();
    void mnuStartDepoSitFiles_Click();
    void mnuStartHotFile_Click();
    void mnuStartFileFactory_Click();
    void mnuExit_Click();

private:
    void buildMenus();
    // The tray toggle of a service and the name its caption ends in.
    QAction* toggleOf(int siteCode) const;
    static QString serviceName(int siteCode);
    // "Start <name>" chooses the service's start (from the menu), anything else its stop.
    void toggle(int siteCode);
    static void start(int siteCode);
    static void stop(int siteCode);
};

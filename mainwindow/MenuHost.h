#pragma once

#include <QPoint>

// What the main window needs of the menu form (the tray menu and the Start and
// Stop drop-down menus). The form that holds the menus implements it and is
// handed to the main window with frmMain::setMenuHost; without one the
// drop-down arrows and the tray's right-click do nothing.
class MenuHost
{
public:
    virtual ~MenuHost() = default;

    // Loaded at start-up and unloaded by the close rule; never shown.
    virtual void Load() = 0;
    virtual void Unload() = 0;
    // Pops a menu up with its top-left corner at a point of the screen.
    virtual void PopupStartMenu(QPoint screenPos) = 0;
    virtual void PopupStopMenu(QPoint screenPos) = 0;
    // The tray icon's mouse message (514 left up, 515 left double-click, 517 right up).
    virtual void SystemTray_TrayMouseEvent(int message) = 0;
};

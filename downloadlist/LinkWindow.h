#pragma once

#include <QString>

// What link intake needs of the main window. The main window implements it
// and registers itself with modMain::SetLinkWindow; tests register a fake.
// Message boxes go through forms::MsgBox like every other box.
class LinkWindow
{
public:
    // Tray balloon icons.
    enum BalloonIcon : int { BalloonNone = 0, BalloonInfo = 1, BalloonWarning = 2, BalloonError = 3 };

    virtual ~LinkWindow() = default;

    // A balloon at the tray icon.
    virtual void BalloonTipShow(const QString& prompt, int icon, const QString& title, int timeoutMs) = 0;
    // Binds the grid to the current list again, so that it reads it anew.
    virtual void RebindDownloadGrid() = 0;
    // Keeps the MediaFire site row out of view.
    virtual void HideMediaFireRow() = 0;
};

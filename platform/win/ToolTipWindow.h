#pragma once

#include "platform/win/WinUser.h"

#include <QString>

class QWidget;

// What a tooltip window ("tooltips_class32", see CommCtrl.h) shows right now,
// for code that checks the screen without reading pixels.
namespace win {

struct ToolTipView
{
    bool shown = false;     // a tool is tracked: on screen where there is one (a
                            // program without widgets has none)
    bool balloon = false;   // TTS_BALLOON
    bool topMost = false;   // WS_EX_TOPMOST
    bool centered = false;  // the tracked tool has TTF_CENTERTIP
    int x = 0;              // the tracking position
    int y = 0;
    QString text;           // the tracked tool's text
    QString title;
    int titleIcon = 0;      // TTI_ value
    win32::COLORREF textColor = 0;
    win32::COLORREF backColor = 0;
    int maxWidth = -1;
    int toolCount = 0;
};

// False when hwnd is no tooltip window of this process.
bool describeToolTip(win32::HWND hwnd, ToolTipView* view);

// The frameless widget a tooltip window draws itself into (nullptr when hwnd
// is no tooltip window); visible while a tool is shown.
QWidget* toolTipWidget(win32::HWND hwnd);

} // namespace win

#pragma once

#include "platform/shell/Taskbar.h"

#include <QString>

#include <vector>

// Finds where a notification icon sits on the screen. Every icon is a tool
// of the taskbar's tooltip window, with the icon's tip as its text and its
// place on the notification-area toolbar as its rectangle; the icon is given
// a unique marker tip for a moment and its tool is looked up by that text.
// The tools are read through buffers in the taskbar's process (NT) or shared
// mappings (9x); every buffer and handle taken is given back before a lookup
// returns, whatever happened.
namespace mTray {

struct TrayTool
{
    QString Text;
    win32::TOOLINFO32 ToolInfo{};
};

// The tool list of the last enumeration (this thread's).
const std::vector<TrayTool>& Tools();

// The marker tip of this library: "wAnTeD tRaY iCoN " and the instance handle.
QString MarkerText();

win32::HWND GetSysTrayToolbar();
// Screen rectangle of the tool whose text is the marker; all 0 when not found.
win32::RECT GetTrayIconRect();
void EnumTrayToolTips();
win32::BOOL EnumTrayToolTipsProc(win32::HWND hwnd, win32::LPARAM lParam);
win32::HWND GetTrayNotifyWnd();
QString GetWindowClass(win32::HWND hwnd);
QString StripNull(const QString& text);

} // namespace mTray

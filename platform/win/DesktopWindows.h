#pragma once

#include "platform/win/WindowStore.h"

// Inside the window layer: the part of the window calls that needs widgets
// (windows bound to widgets, the tooltip class, the mouse cursor). The desktop
// library installs it when it is loaded; a process with the core alone has
// plain windows only: no bound widgets, tooltip windows without their tool
// state, the cursor at 0,0.
namespace win {

class DesktopWindows
{
public:
    virtual ~DesktopWindows() = default;

    // A built-in class's procedure and state for a new window; false for other classes.
    virtual bool prepare(WindowRecord& record) = 0;
    // The window has left the table.
    virtual void destroyed(WindowRecord& record) = 0;

    virtual win32::LRESULT widgetDefault(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                                         win32::LPARAM lParam, bool* handled) = 0;
    virtual bool widgetRect(win32::HWND hwnd, win32::RECT* rect, bool client) = 0;
    virtual bool widgetVisible(win32::HWND hwnd, bool* visible) = 0;
    virtual void clientOrigin(win32::HWND hwnd, win32::POINT* origin) = 0;
    virtual void placed(win32::HWND hwnd, win32::UINT flags) = 0;
    virtual void shown(win32::HWND hwnd, int cmdShow) = 0;
    virtual void activate(win32::HWND hwnd) = 0;
    virtual void releaseCapture() = 0;
    virtual win32::POINT cursorPos() = 0;
};

// Installs the desktop part (not owned, lives to the end of the process).
void setDesktopWindows(DesktopWindows* desktop);
DesktopWindows* desktopWindows();

} // namespace win

#pragma once

#include "platform/win/WinUser.h"

#include <cstdint>

// The main window's replacement window procedure: a wheel turn while the
// download grid is the window's active control scrolls the grid by one line,
// and every message goes on to the procedure the hook replaced.
namespace modHook {

// What the wheel scrolls: the main window's grid (registered by the main
// window; not owned).
class WheelTarget
{
public:
    virtual ~WheelTarget() = default;
    // True when the grid is the main window's active control.
    virtual bool IsActiveControl() const = 0;
    virtual void ScrollUp() = 0;
    virtual void ScrollDown() = 0;
};

void SetWheelTarget(WheelTarget* target);
WheelTarget* GetWheelTarget();
// Forgets target when it is the registered one (a grid going away).
void ReleaseWheelTarget(WheelTarget* target);

// Enable: makes WindowProc the procedure of hWnd and keeps the one it
// replaced in OldWindowProc; a window that already runs WindowProc keeps its
// kept procedure (hooking twice must not make WindowProc its own successor).
// Not Enable: puts OldWindowProc back, when there is one; harmless twice.
void HookWindow(win32::HWND hWnd, bool Enable);

// WM_MOUSEWHEEL while the grid is active: ScrollUp for a turn towards the
// user (negative distance), else ScrollDown; one call per message whatever
// the distance. Then, for every message, the kept procedure's answer.
win32::LRESULT WindowProc(win32::HWND hWnd, win32::UINT uMsg, win32::WPARAM wParam, win32::LPARAM lParam);

// The high 16 bits of a value as a signed number.
std::int16_t HiWord(win32::WPARAM value);

// The procedure the first hook replaced; null until then, and kept after the
// hook is removed.
win32::WNDPROC OldWindowProc();

} // namespace modHook

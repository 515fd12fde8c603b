/*
 * A single kept procedure and a single wheel target live in file-wide state shared by every hooked
 * window, so hooking a second window replaces the kept procedure.
 */
#include "mainwindow/modHook.h"

using namespace win32;

namespace {

WNDPROC g_oldWindowProc = nullptr;
modHook::WheelTarget* g_target = nullptr;

} // namespace

namespace modHook {

void SetWheelTarget(WheelTarget* target)
{
    g_target = target;
}

WheelTarget* GetWheelTarget()
{
    return g_target;
}

void ReleaseWheelTarget(WheelTarget* target)
{
    if (g_target == target)
        g_target = nullptr;
}

WNDPROC OldWindowProc()
{
    return g_oldWindowProc;
}

std::int16_t HiWord(WPARAM value)
{
    return std::int16_t(HIWORD(value));
}

void HookWindow(HWND hWnd, bool Enable)
{
    if (Enable) {
        const auto current = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hWnd, GWLP_WNDPROC));
        if (current == &WindowProc)
            return;
        const LONG_PTR previous = SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowProc));
        // A zero answer leaves the kept procedure as it was.
        if (previous)
            g_oldWindowProc = reinterpret_cast<WNDPROC>(previous);
        return;
    }
    // With no kept procedure there is nothing to put back, so unhooking before any hook does
    // nothing.
    if (g_oldWindowProc)
        SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_oldWindowProc));
}

LRESULT WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_MOUSEWHEEL && g_target && g_target->IsActiveControl()) {
        // Dividing by 120.0 keeps the sign, so only the direction of the turn decides.
        if (HiWord(wParam) / 120.0 < 0)
            g_target->ScrollUp();
        else
            g_target->ScrollDown();
    }
    // The wheel message is passed on as well, after the scroll.
    return CallWindowProcA(g_oldWindowProc, hWnd, uMsg, wParam, lParam);
}

} // namespace modHook

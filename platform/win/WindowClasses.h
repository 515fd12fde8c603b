#pragma once

#include "platform/win/WindowStore.h"

#include <map>
#include <string>

// Inside the window layer: registered classes and registered messages, and the
// places where a window's class, its bound widget or its owner in another
// process take part in the calls of WinUser.h.
namespace win {

class WindowClasses
{
public:
    static WindowClasses& instance();

    win32::ATOM registerClass(const win32::WNDCLASSA& wndClass);
    bool unregisterClass(const char* className);

    // Fills the starting procedure and the class's own state of a new window.
    void prepare(WindowRecord& record);
    // The window has left the table.
    void destroyed(WindowRecord& record);

    win32::UINT registerMessage(const char* name);

    // Bound widgets (see WidgetWindow.h).
    win32::LRESULT widgetDefault(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                                 win32::LPARAM lParam, bool* handled);
    bool widgetRect(win32::HWND hwnd, win32::RECT* rect, bool client);
    bool widgetVisible(win32::HWND hwnd, bool* visible);
    void clientOrigin(win32::HWND hwnd, win32::POINT* origin);
    void placed(win32::HWND hwnd, win32::UINT flags);
    void shown(win32::HWND hwnd, int cmdShow);
    void activate(win32::HWND hwnd);
    void releaseCapture();

    // Windows of other processes.
    bool remoteIsWindow(win32::HWND hwnd);
    bool remoteThreadProcessId(win32::HWND hwnd, win32::DWORD* pid, win32::DWORD* tid);
    bool remoteClassName(win32::HWND hwnd, std::string* name);
    bool remoteOwnerAndClass(win32::HWND hwnd, win32::DWORD* pid, std::string* name);
    win32::LRESULT remoteSend(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                              win32::LPARAM lParam);
    bool remotePost(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam);

private:
    std::mutex m_mutex;
    std::map<std::string, win32::WNDCLASSA, CaseInsensitiveLess> m_classes;
    win32::ATOM m_nextAtom = 0xC000;
};

} // namespace win

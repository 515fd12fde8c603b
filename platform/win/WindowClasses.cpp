#include "platform/win/WindowClasses.h"

namespace win {

WindowClasses& WindowClasses::instance()
{
    static WindowClasses classes;
    return classes;
}

win32::ATOM WindowClasses::registerClass(const win32::WNDCLASSA& wndClass)
{
    std::lock_guard lock(m_mutex);
    if (m_classes.count(wndClass.lpszClassName)) {
        win32::SetLastError(win32::ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    win32::WNDCLASSA copy = wndClass;
    copy.lpszClassName = nullptr;
    copy.lpszMenuName = nullptr;
    m_classes[wndClass.lpszClassName] = copy;
    return m_nextAtom++;
}

bool WindowClasses::unregisterClass(const char* className)
{
    std::lock_guard lock(m_mutex);
    return m_classes.erase(className) > 0;
}

void WindowClasses::prepare(WindowRecord& record)
{
    std::lock_guard lock(m_mutex);
    auto it = m_classes.find(record.className);
    record.proc = it != m_classes.end() && it->second.lpfnWndProc ? it->second.lpfnWndProc
                                                                  : win32::DefWindowProcA;
}

void WindowClasses::created(win32::HWND) {}
void WindowClasses::destroyed(WindowRecord&) {}

win32::UINT WindowClasses::registerMessage(const char* name)
{
    static std::map<std::string, win32::UINT, CaseInsensitiveLess> messages;
    std::lock_guard lock(m_mutex);
    auto it = messages.find(name);
    if (it != messages.end())
        return it->second;
    const win32::UINT n = win32::UINT(0xC000 + messages.size());
    messages[name] = n;
    return n;
}

win32::LRESULT WindowClasses::widgetDefault(win32::HWND, win32::UINT, win32::WPARAM,
                                            win32::LPARAM, bool* handled)
{
    *handled = false;
    return 0;
}
bool WindowClasses::widgetRect(win32::HWND, win32::RECT*, bool) { return false; }
bool WindowClasses::widgetVisible(win32::HWND, bool*) { return false; }
void WindowClasses::clientOrigin(win32::HWND, win32::POINT*) {}
void WindowClasses::placed(win32::HWND, win32::UINT) {}
void WindowClasses::shown(win32::HWND, int) {}
void WindowClasses::activate(win32::HWND) {}
void WindowClasses::releaseCapture() {}

bool WindowClasses::remoteIsWindow(win32::HWND) { return false; }
bool WindowClasses::remoteThreadProcessId(win32::HWND, win32::DWORD*, win32::DWORD*) { return false; }
bool WindowClasses::remoteClassName(win32::HWND, std::string*) { return false; }
win32::LRESULT WindowClasses::remoteSend(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM)
{
    win32::SetLastError(win32::ERROR_INVALID_WINDOW_HANDLE);
    return 0;
}
bool WindowClasses::remotePost(win32::HWND, win32::UINT, win32::WPARAM, win32::LPARAM) { return false; }

} // namespace win

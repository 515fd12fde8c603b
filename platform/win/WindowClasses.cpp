/*
 * Keeps this process's registered classes by case-insensitive name and routes each class-dependent
 * decision of the window layer. An installed DesktopWindows may claim new windows and answers for
 * bound widgets, while RemoteWindows answers for windows of other processes. Until
 * setDesktopWindows installs a desktop, every widget hook does nothing or answers false.
 */
#include "platform/win/WindowClasses.h"

#include "platform/win/DesktopWindows.h"
#include "platform/win/MessageNames.h"
#include "platform/win/RemoteWindows.h"

namespace win {
namespace {
// Null until setDesktopWindows runs; each hook below checks it, so the layer still works with no
// widget support.
DesktopWindows* g_desktop = nullptr;
}

void setDesktopWindows(DesktopWindows* desktop) { g_desktop = desktop; }
DesktopWindows* desktopWindows() { return g_desktop; }

WindowClasses& WindowClasses::instance()
{
    static WindowClasses* classes = new WindowClasses; // used by windows that outlive static destruction
    return *classes;
}

win32::ATOM WindowClasses::registerClass(const win32::WNDCLASSA& wndClass)
{
    std::lock_guard lock(m_mutex);
    // The lookup uses CaseInsensitiveLess, so registering "Frame" after "FRAME" fails here.
    if (m_classes.count(wndClass.lpszClassName)) {
        win32::SetLastError(win32::ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // The stored copy drops the caller's string pointers and keeps the name only as the
    // std::string map key, so the caller may free its strings after the call.
    win32::WNDCLASSA copy = wndClass;
    copy.lpszClassName = nullptr;
    copy.lpszMenuName = nullptr;
    m_classes[wndClass.lpszClassName] = copy;
    // Atoms count up from 0xC000, one for each successful registration.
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
    // The desktop gets the first say; when it claims the record, the registered classes are not
    // consulted.
    if (g_desktop && g_desktop->prepare(record))
        return;
    auto it = m_classes.find(record.className);
    // An unregistered name, or a class with a null procedure, falls back to DefWindowProcA, so
    // such windows start with the default handling.
    record.proc = it != m_classes.end() && it->second.lpfnWndProc ? it->second.lpfnWndProc
                                                                  : win32::DefWindowProcA;
}

void WindowClasses::destroyed(WindowRecord& record)
{
    // The desktop is told while record.extra still exists, before the class state is dropped.
    if (g_desktop)
        g_desktop->destroyed(record);
    record.extra.reset(); // a tooltip's widget goes with it
}

win32::UINT WindowClasses::registerMessage(const char* name) { return MessageNames::number(name); }

win32::LRESULT WindowClasses::widgetDefault(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                                            win32::LPARAM lParam, bool* handled)
{
    // With no desktop, the message is reported unhandled and answers 0.
    if (!g_desktop) {
        *handled = false;
        return 0;
    }
    return g_desktop->widgetDefault(hwnd, msg, wParam, lParam, handled);
}
bool WindowClasses::widgetRect(win32::HWND hwnd, win32::RECT* rect, bool client)
{
    return g_desktop && g_desktop->widgetRect(hwnd, rect, client);
}
bool WindowClasses::widgetVisible(win32::HWND hwnd, bool* visible)
{
    return g_desktop && g_desktop->widgetVisible(hwnd, visible);
}
void WindowClasses::clientOrigin(win32::HWND hwnd, win32::POINT* origin)
{
    if (g_desktop)
        g_desktop->clientOrigin(hwnd, origin);
}
void WindowClasses::placed(win32::HWND hwnd, win32::UINT flags)
{
    if (g_desktop)
        g_desktop->placed(hwnd, flags);
}
void WindowClasses::shown(win32::HWND hwnd, int cmdShow)
{
    if (g_desktop)
        g_desktop->shown(hwnd, cmdShow);
}
void WindowClasses::activate(win32::HWND hwnd)
{
    if (g_desktop)
        g_desktop->activate(hwnd);
}
void WindowClasses::releaseCapture()
{
    if (g_desktop)
        g_desktop->releaseCapture();
}

bool WindowClasses::remoteIsWindow(win32::HWND hwnd)
{
    RemoteWindows::Reply reply;
    // A successful query alone means the window exists; the reply's fields are not needed.
    return RemoteWindows::instance().query(hwnd, &reply);
}

bool WindowClasses::remoteThreadProcessId(win32::HWND hwnd, win32::DWORD* pid, win32::DWORD* tid)
{
    RemoteWindows::Reply reply;
    if (!RemoteWindows::instance().query(hwnd, &reply))
        return false;
    *pid = reply.processId;
    *tid = reply.threadId;
    return true;
}

bool WindowClasses::remoteClassName(win32::HWND hwnd, std::string* name)
{
    RemoteWindows::Reply reply;
    if (!RemoteWindows::instance().query(hwnd, &reply))
        return false;
    *name = reply.text.toStdString();
    return true;
}

bool WindowClasses::remoteOwnerAndClass(win32::HWND hwnd, win32::DWORD* pid, std::string* name)
{
    RemoteWindows::Reply reply;
    // Owner and class come from the same single reply.
    if (!RemoteWindows::instance().query(hwnd, &reply))
        return false;
    *pid = reply.processId;
    *name = reply.text.toStdString();
    return true;
}

win32::LRESULT WindowClasses::remoteSend(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                                         win32::LPARAM lParam)
{
    return RemoteWindows::instance().send(hwnd, msg, wParam, lParam);
}

bool WindowClasses::remotePost(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    return RemoteWindows::instance().post(hwnd, msg, wParam, lParam);
}

} // namespace win

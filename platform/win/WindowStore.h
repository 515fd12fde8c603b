#pragma once

#include "platform/win/WinUser.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QTimer;

// Inside the window layer: the table of this process's windows. Not for use
// outside platform/win.
namespace win {

// Per-class state a built-in class keeps on its windows (the tooltip's tools).
class WindowExtra
{
public:
    virtual ~WindowExtra() = default;
};

struct CaseInsensitiveLess
{
    bool operator()(const std::string& a, const std::string& b) const;
};

struct WindowRecord
{
    win32::HWND hwnd = 0;
    std::string className;
    win32::DWORD processId = 0;
    win32::DWORD threadId = 0;
    win32::WNDPROC proc = nullptr;
    win32::HWND parent = 0; // 0 for a top-level window
    win32::HWND owner = 0;
    bool messageOnly = false;
    std::string text;
    win32::LONG_PTR style = 0;
    win32::LONG_PTR exStyle = 0;
    win32::LONG_PTR id = 0;
    win32::LONG_PTR userData = 0;
    win32::HINSTANCE instance = 0;
    win32::RECT rect;
    bool visible = false;
    bool destroying = false;
    std::uint64_t order = 0; // creation order
    std::map<std::string, win32::HANDLE, CaseInsensitiveLess> props;
    std::map<win32::UINT_PTR, QTimer*> timers;
    QPointer<QObject> widget; // the bound QWidget (WidgetWindow.h)
    std::unique_ptr<WindowExtra> extra;
};

class WindowStore
{
public:
    static WindowStore& instance();

    // Guards the table; never held while a procedure runs.
    std::recursive_mutex& mutex() { return m_mutex; }

    // Under the lock: the record of a live window of this process, or nullptr.
    WindowRecord* find(win32::HWND hwnd);
    WindowRecord* add(std::unique_ptr<WindowRecord> record);
    std::unique_ptr<WindowRecord> remove(win32::HWND hwnd);
    // Live windows, most recently made first.
    std::vector<WindowRecord*> all();

    std::size_t count();
    std::size_t propertyCount();
    std::size_t timerCount();

    win32::HWND newHandle();

private:
    std::size_t sum(const std::function<std::size_t(const WindowRecord&)>& count);

    std::recursive_mutex m_mutex;
    std::map<win32::HWND, std::unique_ptr<WindowRecord>> m_windows;
    std::uint64_t m_order = 0;
};

} // namespace win

// The window calls' widget part (DesktopWindows.h): bound widgets, the tooltip
// class and the cursor, installed into the core when this library is loaded.
#include "platform/win/DesktopWindows.h"
#include "platform/win/ToolTipClass.h"
#include "platform/win/WidgetBinder.h"

#include <QCursor>

namespace win {
namespace {

class WidgetClasses final : public DesktopWindows
{
public:
    bool prepare(WindowRecord& record) override { return ToolTipClass::prepare(record); }
    void destroyed(WindowRecord& record) override { WidgetBinder::instance().forget(record); }
    win32::LRESULT widgetDefault(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam,
                                 bool* handled) override
    {
        return WidgetBinder::instance().defaultProc(hwnd, msg, wParam, lParam, handled);
    }
    bool widgetRect(win32::HWND hwnd, win32::RECT* rect, bool client) override
    {
        return WidgetBinder::instance().rect(hwnd, rect, client) || ToolTipClass::rect(hwnd, rect, client);
    }
    bool widgetVisible(win32::HWND hwnd, bool* visible) override
    {
        return WidgetBinder::instance().visible(hwnd, visible) || ToolTipClass::visible(hwnd, visible);
    }
    void clientOrigin(win32::HWND hwnd, win32::POINT* origin) override
    {
        WidgetBinder::instance().clientOrigin(hwnd, origin);
    }
    void placed(win32::HWND hwnd, win32::UINT flags) override
    {
        WidgetBinder::instance().placed(hwnd, flags);
        ToolTipClass::placed(hwnd);
    }
    void shown(win32::HWND hwnd, int cmdShow) override { WidgetBinder::instance().shown(hwnd, cmdShow); }
    void activate(win32::HWND hwnd) override { WidgetBinder::instance().activate(hwnd); }
    void releaseCapture() override { WidgetBinder::instance().releaseCapture(); }
    win32::POINT cursorPos() override
    {
        const QPoint p = QCursor::pos();
        return win32::POINT{p.x(), p.y()};
    }
};

// Installed while the library loads, before any of its windows can be made;
// never destroyed, as windows may still go at exit.
const bool g_installed = [] {
    setDesktopWindows(new WidgetClasses);
    return true;
}();

} // namespace
} // namespace win

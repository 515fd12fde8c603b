#pragma once

#include "platform/win/WindowStore.h"

#include <QHash>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSet>

#include <vector>

class QEvent;

// Inside the window layer: the windows bound to widgets (WidgetWindow.h).
// Widget input becomes messages through the window's procedure chain; the
// default procedure acts on the widget.
namespace win {

class WidgetBinder : public QObject
{
public:
    static WidgetBinder& instance();

    win32::HWND bind(QWidget* widget, const char* className);
    void unbind(QWidget* widget);
    win32::HWND windowOf(const QWidget* widget) const;
    QWidget* widgetOf(win32::HWND hwnd) const;

    // DefWindowProcA's part for a bound window; *handled false for any other.
    win32::LRESULT defaultProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                               win32::LPARAM lParam, bool* handled);
    bool rect(win32::HWND hwnd, win32::RECT* rect, bool client) const;
    bool visible(win32::HWND hwnd, bool* visible) const;
    void clientOrigin(win32::HWND hwnd, win32::POINT* origin) const;
    void placed(win32::HWND hwnd, win32::UINT flags);
    void shown(win32::HWND hwnd, int cmdShow);
    void activate(win32::HWND hwnd);
    void releaseCapture();
    // The window has left the table: forget its widget.
    void forget(WindowRecord& record);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WidgetBinder() = default;

    bool deliver(QWidget* bound, win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                 win32::LPARAM lParam);
    bool isPropagatedCopy(QWidget* receiver, QEvent* event);
    bool dragStep(QEvent* event);
    void startDrag(QWidget* widget);

    // A message on its way from a widget event: whether it reached the default procedure.
    struct InFlight
    {
        win32::HWND hwnd;
        win32::UINT msg;
        bool reachedDefault;
    };

    QHash<const QWidget*, win32::HWND> m_windows;
    std::vector<InFlight> m_inFlight;
    QSet<const QWidget*> m_closingByMessage;
    bool m_filterInstalled = false;

    // The last input event delivered, so that Qt's copies of it for the
    // parents of a widget that ignored it are not delivered again.
    int m_lastType = 0;
    quint64 m_lastTimestamp = 0;
    QPointF m_lastGlobal;
    QPointer<QWidget> m_lastReceiver;
    QPoint m_lastPressGlobal;

    // A window being moved by hand (WM_NCLBUTTONDOWN with HTCAPTION where the
    // window system cannot move it).
    QPointer<QWidget> m_dragWindow;
    QPoint m_dragStartCursor;
    QPoint m_dragStartPos;
};

} // namespace win

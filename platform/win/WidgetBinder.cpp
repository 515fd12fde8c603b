/*
 * Ties Qt widgets to windows of the window layer in both directions. bind creates a window for a
 * widget and records the pair both in m_windows and in the window record. An application-wide
 * event filter turns the bound widgets' mouse, wheel and close events into messages sent through
 * deliver. When such a message falls through to defaultProc, m_inFlight marks it, and the filter
 * lets Qt carry on with the event. Any other message that reaches defaultProc acts directly on the
 * widget. The remaining methods carry the window's rectangle, visibility, placement, show state
 * and activation over to the widget.
 */
#include "platform/win/WidgetBinder.h"

#include "platform/win/WidgetWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <cstring>

namespace win {

using namespace win32;

namespace {

// The first matching type wins. Text edits give plain text and a combo box its current text;
// anything else gives its window title.
QString widgetText(QWidget* w)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* e = qobject_cast<QTextEdit*>(w))
        return e->toPlainText();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        return e->toPlainText();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    return w->windowTitle();
}

// A combo box that is not editable falls through to setWindowTitle.
void setWidgetText(QWidget* w, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* e = qobject_cast<QTextEdit*>(w))
        e->setPlainText(text);
    else if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        e->setPlainText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable())
        c->setEditText(text);
    else
        w->setWindowTitle(text);
}

// Builds the MK_ flags for wParam; Alt has no flag here.
WPARAM keyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods)
{
    WPARAM k = 0;
    if (buttons & Qt::LeftButton)
        k |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        k |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        k |= MK_MBUTTON;
    if (mods & Qt::ShiftModifier)
        k |= MK_SHIFT;
    if (mods & Qt::ControlModifier)
        k |= MK_CONTROL;
    return k;
}

// The message of a mouse button event; 0 for buttons that have none.
UINT buttonMessage(QEvent::Type type, Qt::MouseButton button)
{
    int base;
    switch (button) {
    case Qt::LeftButton: base = WM_LBUTTONDOWN; break;
    case Qt::RightButton: base = WM_RBUTTONDOWN; break;
    case Qt::MiddleButton: base = WM_MBUTTONDOWN; break;
    default: return 0;
    }
    switch (type) {
    case QEvent::MouseButtonPress: return UINT(base);
    case QEvent::MouseButtonRelease: return UINT(base + 1);
    case QEvent::MouseButtonDblClick: return UINT(base + 2);
    default: return 0;
    }
}

// Caches the text in the record as local 8-bit; false when hwnd is unknown.
bool storeText(HWND hwnd, const QString& text)
{
    std::lock_guard lock(WindowStore::instance().mutex());
    if (WindowRecord* w = WindowStore::instance().find(hwnd)) {
        w->text = text.toLocal8Bit().toStdString();
        return true;
    }
    return false;
}

} // namespace

WidgetBinder& WidgetBinder::instance()
{
    static WidgetBinder* binder = new WidgetBinder; // lives as long as the program
    return *binder;
}

HWND WidgetBinder::bind(QWidget* widget, const char* className)
{
    // A null widget or an empty class name gives 0, and a widget that is already bound gets its
    // existing handle.
    if (!widget || !className || !*className)
        return 0;
    if (HWND existing = windowOf(widget))
        return existing;
    // Installed once, on the first bind after the application exists. Widgets bound before that
    // get windows, but none of their input is forwarded until a later bind installs the filter.
    if (!m_filterInstalled && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_filterInstalled = true;
    }
    // The window's parent is the window of the nearest bound ancestor.
    HWND parent = 0;
    for (QWidget* p = widget->parentWidget(); p && !parent; p = p->parentWidget())
        parent = windowOf(p);
    // Top-level widgets use their frame geometry and children their global position, so the
    // rectangle is in screen coordinates either way.
    const QRect g = widget->isWindow() ? widget->frameGeometry()
                                       : QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    // A top-level widget never gets WS_CHILD, even when an ancestor is bound.
    const DWORD style = (parent && !widget->isWindow() ? DWORD(WS_CHILD) : 0)
        | (widget->isVisible() ? DWORD(WS_VISIBLE) : 0);
    const HWND hwnd = CreateWindowExA(0, className, widgetText(widget).toLocal8Bit().constData(), style,
                                      g.x(), g.y(), g.width(), g.height(), parent, 0, 0, nullptr);
    if (!hwnd)
        return 0;
    {
        std::lock_guard lock(WindowStore::instance().mutex());
        WindowStore::instance().find(hwnd)->widget = widget;
    }
    m_windows.insert(widget, hwnd);
    // The entry is taken before DestroyWindow, so forget finds nothing left to remove for this
    // widget.
    connect(widget, &QObject::destroyed, this, [this, widget] {
        const HWND h = m_windows.take(widget);
        m_closingByMessage.remove(widget);
        if (h)
            DestroyWindow(h);
    });
    return hwnd;
}

void WidgetBinder::unbind(QWidget* widget)
{
    const HWND hwnd = m_windows.value(widget);
    if (!hwnd)
        return;
    DestroyWindow(hwnd); // calls back into the table's clean-up, which forgets the widget
}

HWND WidgetBinder::windowOf(const QWidget* widget) const { return m_windows.value(widget, 0); }

QWidget* WidgetBinder::widgetOf(HWND hwnd) const
{
    std::lock_guard lock(WindowStore::instance().mutex());
    WindowRecord* w = WindowStore::instance().find(hwnd);
    return w ? static_cast<QWidget*>(w->widget.data()) : nullptr;
}

// Called with the record of a window being destroyed. Disconnecting drops the lambda that bind
// attached, so the widget's later destruction does not reach DestroyWindow.
void WidgetBinder::forget(WindowRecord& record)
{
    if (QWidget* widget = static_cast<QWidget*>(record.widget.data())) {
        disconnect(widget, &QObject::destroyed, this, nullptr);
        m_windows.remove(widget);
        m_closingByMessage.remove(widget);
    } else {
        // The widget is already gone: drop whatever entry still names the window.
        for (auto it = m_windows.begin(); it != m_windows.end();)
            it = it.value() == record.hwnd ? m_windows.erase(it) : std::next(it);
    }
}

// Sets handled to false and answers 0 when the caller should fall back to its own default
// handling.
LRESULT WidgetBinder::defaultProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = false;
    QWidget* widget = widgetOf(hwnd);
    if (!widget)
        return 0;
    // Searched newest first, so with nested deliveries the innermost matching message is the one
    // marked.
    for (auto it = m_inFlight.rbegin(); it != m_inFlight.rend(); ++it) {
        if (it->hwnd == hwnd && it->msg == msg) {
            // Input from the widget itself: the widget acts on it once the chain returns.
            it->reachedDefault = true;
            *handled = true;
            return 0;
        }
    }
    switch (msg) {
    case WM_SETTEXT: {
        const QString text = QString::fromLocal8Bit(lParam ? reinterpret_cast<const char*>(lParam) : "");
        storeText(hwnd, text);
        setWidgetText(widget, text);
        *handled = true;
        return TRUE;
    }
    case WM_GETTEXT: {
        const QByteArray text = widgetText(widget).toLocal8Bit();
        *handled = true;
        // wParam is the buffer size including the terminator; size 4 with the text "close" writes
        // "clo" and returns 3.
        if (!lParam || wParam == 0)
            return 0;
        const int n = std::min<int>(int(text.size()), int(wParam) - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), text.constData(), std::size_t(n));
        reinterpret_cast<char*>(lParam)[n] = '\0';
        return n;
    }
    case WM_GETTEXTLENGTH:
        *handled = true;
        return widgetText(widget).toLocal8Bit().size();
    case WM_CLOSE: {
        *handled = true;
        // m_closingByMessage makes eventFilter pass the resulting Close event straight to Qt
        // instead of sending WM_CLOSE again. The guard shows whether close deleted the widget;
        // when it did, the destroyed lambda has already removed the entry.
        QPointer<QWidget> guard(widget);
        m_closingByMessage.insert(widget);
        widget->close();
        if (guard)
            m_closingByMessage.remove(widget);
        return 0;
    }
    case WM_NCLBUTTONDOWN:
        // Only a caption hit starts a drag; any other hit code leaves handled false.
        if (LRESULT(wParam) == HTCAPTION) {
            startDrag(widget->window());
            *handled = true;
        }
        return 0;
    default:
        return 0;
    }
}

void WidgetBinder::startDrag(QWidget* window)
{
    // Qt's system move comes first. When it is refused, dragStep moves the window by hand from the
    // last recorded press.
    if (QWindow* handle = window->windowHandle(); handle && handle->startSystemMove())
        return;
    m_dragWindow = window;
    m_dragStartCursor = m_lastPressGlobal;
    m_dragStartPos = window->pos();
}

// Returns true when it consumes the event. Example: a press at (100,100) with the window at
// (50,50), then a move to (130,110), puts the window at (80,60). A move without the left button
// held ends the drag and lets the event through.
bool WidgetBinder::dragStep(QEvent* event)
{
    if (!m_dragWindow)
        return false;
    const auto* me = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseMove) {
        if (!(me->buttons() & Qt::LeftButton)) {
            m_dragWindow = nullptr;
            return false;
        }
        m_dragWindow->move(m_dragStartPos + (me->globalPosition().toPoint() - m_dragStartCursor));
        return true;
    }
    if (event->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
        m_dragWindow = nullptr;
        return true;
    }
    return false;
}

void WidgetBinder::releaseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

// Qt passes an unaccepted mouse event on to the parent. An event with the same type, timestamp and
// global position that arrives at an ancestor of the last receiver is that copy, and must not
// become a second message. Only events that are not copies update the remembered one.
bool WidgetBinder::isPropagatedCopy(QWidget* receiver, QEvent* event)
{
    const auto* input = static_cast<QSinglePointEvent*>(event);
    const bool copy = m_lastReceiver && int(event->type()) == m_lastType
        && input->timestamp() == m_lastTimestamp && input->globalPosition() == m_lastGlobal
        && receiver != m_lastReceiver && receiver->isAncestorOf(m_lastReceiver);
    if (!copy) {
        m_lastType = int(event->type());
        m_lastTimestamp = input->timestamp();
        m_lastGlobal = input->globalPosition();
        m_lastReceiver = receiver;
    }
    return copy;
}

bool WidgetBinder::deliver(QWidget*, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // reachedDefault is set by defaultProc when the message falls through the window's procedures;
    // the frame is read before it is popped.
    m_inFlight.push_back({hwnd, msg, false});
    SendMessageA(hwnd, msg, wParam, lParam);
    const bool reached = m_inFlight.back().reachedDefault;
    m_inFlight.pop_back();
    return reached;
}

bool WidgetBinder::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
        || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
    if (!mouse && type != QEvent::Wheel && type != QEvent::Close)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto* receiver = static_cast<QWidget*>(watched);

    // An active manual drag consumes moves and the left release before any message is built.
    if (mouse && m_dragWindow && dragStep(event))
        return true;

    QWidget* bound = receiver;
    HWND hwnd = 0;
    // Events on unbound children go to the window of the nearest bound ancestor.
    while (bound && !(hwnd = windowOf(bound)))
        bound = bound->parentWidget();
    if (!hwnd)
        return false;

    if (type == QEvent::Close) {
        // Only the bound widget's own Close is forwarded, and not while defaultProc is closing it
        // in answer to WM_CLOSE.
        if (receiver != bound || m_closingByMessage.contains(bound))
            return false;
        // If WM_CLOSE reached the default, Qt closes normally; if a procedure handled it, the
        // close is refused.
        if (deliver(bound, hwnd, WM_CLOSE, 0, 0))
            return false;
        event->ignore();
        return true;
    }

    if (isPropagatedCopy(receiver, event))
        return false;

    if (type == QEvent::Wheel) {
        const auto* we = static_cast<QWheelEvent*>(event);
        // Uses the vertical delta unless it is zero, then the horizontal one. It goes as a signed
        // 16-bit value into the high word, so -120 becomes 0xFF88 above the key flags.
        const int delta = we->angleDelta().y() != 0 ? we->angleDelta().y() : we->angleDelta().x();
        const WPARAM wp = (WPARAM(WORD(std::int16_t(delta))) << 16) | keyState(we->buttons(), we->modifiers());
        const QPoint g = we->globalPosition().toPoint();
        // The event is consumed only when a window procedure handled the message.
        return !deliver(bound, hwnd, WM_MOUSEWHEEL, wp, MAKELPARAM(g.x(), g.y()));
    }

    const auto* me = static_cast<QMouseEvent*>(event);
    UINT msg = WM_MOUSEMOVE;
    if (type != QEvent::MouseMove) {
        msg = buttonMessage(type, me->button());
        if (msg == 0)
            return false;
        if (type == QEvent::MouseButtonPress)
            m_lastPressGlobal = me->globalPosition().toPoint();
    }
    // Coordinates are relative to the bound widget, even when a child of it received the event.
    const QPoint local = bound->mapFromGlobal(me->globalPosition().toPoint());
    return !deliver(bound, hwnd, msg, keyState(me->buttons(), me->modifiers()), MAKELPARAM(local.x(), local.y()));
}

bool WidgetBinder::rect(HWND hwnd, RECT* rect, bool client) const
{
    QWidget* w = widgetOf(hwnd);
    if (!w)
        return false;
    if (client) {
        *rect = RECT{0, 0, w->width(), w->height()};
        return true;
    }
    const QRect g = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
}

bool WidgetBinder::visible(HWND hwnd, bool* visible) const
{
    QWidget* w = widgetOf(hwnd);
    if (!w)
        return false;
    *visible = w->isVisible();
    return true;
}

void WidgetBinder::clientOrigin(HWND hwnd, POINT* origin) const
{
    if (QWidget* w = widgetOf(hwnd)) {
        const QPoint p = w->mapToGlobal(QPoint(0, 0));
        *origin = POINT{p.x(), p.y()};
    }
}

// Reads the record after the window layer has updated it, and copies only the parts that the flags
// allow.
void WidgetBinder::placed(HWND hwnd, UINT flags)
{
    QWidget* w = widgetOf(hwnd);
    if (!w)
        return;
    RECT r;
    LONG_PTR exStyle = 0;
    bool visible = false;
    {
        std::lock_guard lock(WindowStore::instance().mutex());
        WindowRecord* rec = WindowStore::instance().find(hwnd);
        if (!rec)
            return;
        r = rec->rect;
        exStyle = rec->exStyle;
        visible = rec->visible;
    }
    if (!(flags & SWP_NOMOVE))
        w->move(w->isWindow() ? QPoint(r.left, r.top) : w->parentWidget()->mapFromGlobal(QPoint(r.left, r.top)));
    if (!(flags & SWP_NOSIZE))
        w->resize(r.right - r.left, r.bottom - r.top);
    if (!(flags & SWP_NOZORDER) && w->isWindow()) {
        const bool top = (exStyle & WS_EX_TOPMOST) != 0;
        // Changing window flags hides a top-level widget in Qt, so a widget that was visible is
        // shown again.
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint) != top) {
            const bool wasVisible = w->isVisible();
            w->setWindowFlag(Qt::WindowStaysOnTopHint, top);
            if (wasVisible)
                w->show();
        }
    }
    if (flags & SWP_SHOWWINDOW)
        w->setVisible(visible);
    if (flags & SWP_HIDEWINDOW)
        w->hide();
}

void WidgetBinder::shown(HWND hwnd, int cmdShow)
{
    QWidget* w = widgetOf(hwnd);
    if (!w)
        return;
    // Any other command, such as SW_SHOWMAXIMIZED, only shows the widget.
    switch (cmdShow) {
    case SW_HIDE: w->hide(); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: w->showMinimized(); break;
    case SW_RESTORE:
    case SW_SHOWNORMAL: w->showNormal(); break;
    default: w->show(); break;
    }
}

void WidgetBinder::activate(HWND hwnd)
{
    // Raises and activates the top-level window, even when hwnd is bound to a child widget.
    if (QWidget* w = widgetOf(hwnd)) {
        w->window()->raise();
        w->window()->activateWindow();
    }
}

HWND BindWidget(QWidget* widget, const char* className) { return WidgetBinder::instance().bind(widget, className); }
void UnbindWidget(QWidget* widget) { WidgetBinder::instance().unbind(widget); }
HWND widgetWindow(const QWidget* widget) { return WidgetBinder::instance().windowOf(widget); }
QWidget* windowWidget(HWND hwnd) { return WidgetBinder::instance().widgetOf(hwnd); }

} // namespace win

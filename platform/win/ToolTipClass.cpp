/*
 * Implements the tooltip window class inside the window layer. prepare gives each new window
 * record a ToolTipState and routes its messages to toolTipProc. The tool messages, in both text
 * forms, go through toolMessage, which edits the tool list and the tracked index and then calls
 * update. update mirrors showing() into the record's visible flag and makes a TipWidget on the
 * first show, but only when a QApplication exists. It then lays the widget out with refresh and
 * writes the widget's geometry back into the record. The store's mutex is held only around record
 * lookups, never while widgets are touched.
 */
#include "platform/win/ToolTipClass.h"

#include "platform/win/CommCtrl.h"
#include "platform/win/ToolTipWindow.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QToolTip>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace win {

using namespace win32;

namespace {

// One registered tool, identified by the pair of hwnd and id. text holds a converted copy of the
// caller's text, not the caller's pointer.
struct Tool
{
    UINT flags = 0;
    HWND hwnd = 0;
    UINT_PTR id = 0;
    RECT rect;
    HINSTANCE hinst = 0;
    QString text;
    LPARAM lParam = 0;
};

class TipWidget;

// What a tooltip window keeps.
class ToolTipState final : public WindowExtra
{
public:
    ~ToolTipState() override;

    // Kept in the order tools were added. TTM_ENUMTOOLS indexes into this list, and tracked is a
    // position in it, so erasing a tool shifts tracked.
    std::vector<Tool> tools;
    // Set by TTM_ACTIVATE; false hides the tip but keeps tracked, so the tip comes back when it is
    // activated again.
    bool active = true;
    int tracked = -1; // the tool shown, -1 when none
    // The tracking position from TTM_TRACKPOSITION; refresh places the widget relative to it in
    // screen coordinates.
    int x = 0;
    int y = 0;
    // Both colors stay 0 until set. The *Set flags tell paintEvent whether to use these colors or
    // the QToolTip palette, while the get messages answer the raw value either way.
    COLORREF textColor = 0;
    COLORREF backColor = 0;
    bool textColorSet = false;
    bool backColorSet = false;
    QString title;
    // The wParam of TTM_SETTITLE. Only 1 to 3 draw an icon, but any nonzero value still reserves a
    // title row, even when the title is empty.
    int titleIcon = 0;
    // -1 means no wrap width; refresh then wraps at 100000 pixels.
    int maxWidth = -1;
    QPointer<TipWidget> widget; // the application may delete it before the window goes

    // A tool is tracked and the window is active: on screen where there is one.
    bool showing() const { return active && tracked >= 0 && tracked < int(tools.size()); }
};

// A COLORREF keeps red in its low byte, then green, then blue; for example 0x0000FF gives pure
// red.
QColor fromColorRef(COLORREF c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// A text the caller hands over; a callback marker or a resource number counts as none.
QString textFromA(const char* p)
{
    // Pointer values below 0x10000, or equal to -1, are never dereferenced and give an empty text.
    if (reinterpret_cast<std::uintptr_t>(p) < 0x10000 || p == reinterpret_cast<const char*>(-1))
        return QString();
    return QString::fromLocal8Bit(p);
}

// Same filter as textFromA, for UTF-16 text.
QString textFromW(const WCHAR* p)
{
    if (reinterpret_cast<std::uintptr_t>(p) < 0x10000 || p == reinterpret_cast<const WCHAR*>(-1))
        return QString();
    return QString::fromUtf16(p);
}

// The two record forms share their layout except for the text pointer.
template <class Info>
Tool toolFrom(const Info* info)
{
    // Leaves text empty; the caller fills it with the converter that matches the pointer's type.
    Tool t;
    t.flags = info->uFlags;
    t.hwnd = info->hwnd;
    t.id = info->uId;
    t.rect = info->rect;
    t.hinst = info->hinst;
    t.lParam = info->lParam;
    return t;
}

// Copies everything except the text back out. lpszText is left untouched, so TTM_GETTOOLINFO and
// TTM_ENUMTOOLS return no text.
template <class Info>
void fillInfo(const Tool& t, Info* info)
{
    info->uFlags = t.flags;
    info->hwnd = t.hwnd;
    info->uId = t.id;
    info->rect = t.rect;
    info->hinst = t.hinst;
    info->lParam = t.lParam;
}

// Linear search on hwnd plus uId. A null record finds nothing, so every message that uses this
// tolerates an lParam of 0.
template <class Info>
int findTool(const ToolTipState& s, const Info* info)
{
    if (!info)
        return -1;
    for (std::size_t i = 0; i < s.tools.size(); ++i)
        if (s.tools[i].hwnd == info->hwnd && s.tools[i].id == info->uId)
            return int(i);
    return -1;
}

// A top-level Qt tooltip widget that draws the tracked tool. It reads the shared ToolTipState
// through m_state on every paint and every input, so detach has to run before that state goes
// away.
class TipWidget final : public QWidget
{
public:
    TipWidget(HWND hwnd, ToolTipState* state)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
        , m_hwnd(hwnd)
        , m_state(state)
    {
        // Showing the tip does not take focus from the client's windows.
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Moves arrive even with no button pressed, so they can be forwarded as WM_MOUSEMOVE.
        setMouseTracking(true);
    }

    // The window is gone; the widget only waits for its deletion.
    void detach() { m_state = nullptr; }

    // Lays the tip out for the current state and puts it in place.
    void refresh(bool balloon, bool topMost)
    {
        m_balloon = balloon;
        setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
        // Relies on showing(), which update checks before it calls refresh, so tracked always
        // indexes a real tool here.
        const Tool& tool = m_state->tools[std::size_t(m_state->tracked)];
        m_text = tool.text;
        m_centered = (tool.flags & TTF_CENTERTIP) != 0;

        const QFont textFont = QToolTip::font();
        QFont titleFont = textFont;
        titleFont.setBold(true);
        const QFontMetrics tm(textFont), hm(titleFont);
        const int wrap = m_state->maxWidth > 0 ? m_state->maxWidth : 100000;
        const QRect textBox = m_text.isEmpty()
            ? QRect()
            : tm.boundingRect(QRect(0, 0, wrap, 100000), Qt::TextWordWrap | Qt::TextExpandTabs, m_text);
        const bool hasTitle = !m_state->title.isEmpty() || m_state->titleIcon != 0;
        // Only title icons 1 to 3 get a 16-pixel square; their title text starts 6 pixels after
        // the icon.
        const int iconSize = m_state->titleIcon >= 1 && m_state->titleIcon <= 3 ? 16 : 0;
        const QSize titleSize = hasTitle
            ? QSize(iconSize + (iconSize ? 6 : 0) + hm.horizontalAdvance(m_state->title),
                    std::max(iconSize, hm.height()))
            : QSize();
        const int pad = m_balloon ? 10 : 4;
        // Example: a balloon with a 100x20 text box and no title gives pad 10, bodyW 120 and bodyH
        // 40. m_body is then (0,14,120,40), and the widget is 120x54, with the 14 rows above the
        // body holding the stem.
        const int bodyW = std::max(textBox.width(), titleSize.width()) + 2 * pad;
        const int bodyH = textBox.height() + titleSize.height() + (hasTitle && !m_text.isEmpty() ? 6 : 0) + 2 * pad;
        // The minimum balloon width of 54 keeps room for the stem between the two insets.
        m_body = QRect(0, m_balloon ? StemHeight : 0, std::max(bodyW, m_balloon ? 2 * StemInset + StemWidth : 8),
                       std::max(bodyH, 8));
        m_titleRect = QRect(m_body.left() + pad, m_body.top() + pad, titleSize.width(), titleSize.height());
        m_iconSize = iconSize;
        m_textRect = QRect(m_body.left() + pad, m_titleRect.top() + titleSize.height() + (hasTitle ? 6 : 0),
                           textBox.width(), textBox.height());
        m_titleFont = titleFont;
        m_textFont = textFont;
        // bottom()+1 counts the stem rows above the body as part of the height.
        const QSize full(m_body.width(), m_body.bottom() + 1);
        resize(full);

        // The stem points at the tracking position; a plain tip hangs from it.
        m_stemX = m_centered ? full.width() / 2 : StemInset;
        // Example: a balloon whose tool is not centered, tracked at (300,200). m_stemX is 20, so
        // the widget's left edge is at 280 and the stem tip at local (20,0) lands exactly on
        // (300,200).
        QPoint topLeft(m_state->x, m_state->y);
        if (m_balloon)
            topLeft.rx() -= m_stemX;
        else if (m_centered)
            topLeft.rx() -= full.width() / 2;
        move(topLeft);
        if (m_balloon) {
            // The mask cuts the widget to the rounded body plus the stem, so the corners neither
            // paint nor take mouse input.
            setMask(QRegion(outline().toFillPolygon().toPolygon()));
        } else {
            clearMask();
        }
        update();
    }

    QPainterPath outline() const
    {
        QPainterPath path;
        if (!m_balloon) {
            // Shrunk by one pixel so the pen's stroke stays inside the widget.
            path.addRect(QRectF(rect()).adjusted(0, 0, -1, -1));
            return path;
        }
        path.addRoundedRect(QRectF(m_body).adjusted(0, 0, -1, -1), 8, 8);
        QPainterPath stem;
        // Keeps the stem's base inside the body, at least one pixel from either side, even when
        // m_stemX is near an edge.
        const qreal left = std::clamp(m_stemX - StemWidth / 2, 1, m_body.width() - StemWidth - 1);
        stem.moveTo(m_stemX, 0);
        // The base sits one pixel below the body's top edge, so the stem overlaps the body and the
        // united path is one shape.
        stem.lineTo(left, m_body.top() + 1);
        stem.lineTo(left + StemWidth, m_body.top() + 1);
        stem.closeSubpath();
        return path.united(stem);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // A detached widget that is waiting for deleteLater paints nothing, because the state it
        // pointed at is gone.
        if (!m_state)
            return;
        QPainter p(this);
        const QColor back = m_state->backColorSet ? fromColorRef(m_state->backColor)
                                                  : QToolTip::palette().color(QPalette::ToolTipBase);
        const QColor fore = m_state->textColorSet ? fromColorRef(m_state->textColor)
                                                  : QToolTip::palette().color(QPalette::ToolTipText);
        p.setRenderHint(QPainter::Antialiasing, m_balloon);
        p.setPen(fore.darker(150));
        p.setBrush(back);
        p.drawPath(outline());
        p.setPen(fore);
        if (m_iconSize) {
            // Indexed by titleIcon minus 1; m_iconSize is nonzero only for values 1 to 3, so the
            // index stays in range.
            static const QStyle::StandardPixmap icons[] = {QStyle::SP_MessageBoxInformation,
                                                           QStyle::SP_MessageBoxWarning,
                                                           QStyle::SP_MessageBoxCritical};
            const QIcon icon = style()->standardIcon(icons[m_state->titleIcon - 1]);
            icon.paint(&p, QRect(m_titleRect.topLeft(), QSize(m_iconSize, m_iconSize)));
        }
        if (!m_state->title.isEmpty()) {
            p.setFont(m_titleFont);
            p.drawText(m_titleRect.adjusted(m_iconSize ? m_iconSize + 6 : 0, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       m_state->title);
        }
        p.setFont(m_textFont);
        p.drawText(m_textRect, Qt::TextWordWrap | Qt::TextExpandTabs, m_text);
    }

    void mousePressEvent(QMouseEvent* e) override { send(e); }
    void mouseReleaseEvent(QMouseEvent* e) override { send(e); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { send(e); }
    void mouseMoveEvent(QMouseEvent* e) override { send(e); }

private:
    static constexpr int StemHeight = 14;
    static constexpr int StemWidth = 14;
    static constexpr int StemInset = 20;

    // The tip's own mouse input goes to its window (a subclassing client hears it there).
    void send(QMouseEvent* e)
    {
        if (!m_state)
            return;
        // Uses the Win32 order of down, up and double-click messages for each button: base, base +
        // 1 and base + 2.
        int base = 0;
        switch (e->button()) {
        case Qt::LeftButton: base = int(WM_LBUTTONDOWN); break;
        case Qt::RightButton: base = int(WM_RBUTTONDOWN); break;
        case Qt::MiddleButton: base = int(WM_MBUTTONDOWN); break;
        default: break;
        }
        UINT msg = WM_MOUSEMOVE;
        switch (e->type()) {
        case QEvent::MouseButtonPress: msg = UINT(base); break;
        case QEvent::MouseButtonRelease: msg = UINT(base + 1); break;
        case QEvent::MouseButtonDblClick: msg = UINT(base + 2); break;
        default: break;
        }
        // A press of any other button gives base 0 and is dropped here, while a move keeps
        // WM_MOUSEMOVE.
        if (msg == 0)
            return;
        WPARAM keys = 0;
        if (e->buttons() & Qt::LeftButton)
            keys |= MK_LBUTTON;
        if (e->buttons() & Qt::RightButton)
            keys |= MK_RBUTTON;
        if (e->buttons() & Qt::MiddleButton)
            keys |= MK_MBUTTON;
        // These widget-local coordinates serve as the window's client coordinates.
        const QPoint p = e->position().toPoint();
        // Sent synchronously through the window's procedure, so the window may be destroyed before
        // this returns.
        SendMessageA(m_hwnd, msg, keys, MAKELPARAM(p.x(), p.y()));
    }

    HWND m_hwnd;
    ToolTipState* m_state;
    bool m_balloon = false;
    bool m_centered = false;
    QString m_text;
    QRect m_body;
    QRect m_titleRect;
    QRect m_textRect;
    int m_iconSize = 0;
    int m_stemX = 0;
    QFont m_titleFont;
    QFont m_textFont;
};

// Runs when the record drops its extra. detach stops paintEvent and send from reaching this state
// afterwards.
ToolTipState::~ToolTipState()
{
    if (widget) {
        widget->detach();
        widget->hide();
        widget->deleteLater(); // the window may be destroyed from inside the tip's own input
    }
}

// Null for an unknown handle and for a window whose extra is not a ToolTipState; this is how the
// public functions refuse other classes. The lock covers only the lookup.
ToolTipState* stateOf(HWND hwnd)
{
    std::lock_guard lock(WindowStore::instance().mutex());
    WindowRecord* w = WindowStore::instance().find(hwnd);
    return w ? dynamic_cast<ToolTipState*>(w->extra.get()) : nullptr;
}

// Both outputs are false for an unknown handle.
void styleOf(HWND hwnd, bool* balloon, bool* topMost)
{
    std::lock_guard lock(WindowStore::instance().mutex());
    WindowRecord* w = WindowStore::instance().find(hwnd);
    *balloon = w && (w->style & LONG_PTR(TTS_BALLOON));
    *topMost = w && (w->exStyle & WS_EX_TOPMOST);
}

// Shows, moves or hides the tip after a change.
void update(HWND hwnd, ToolTipState* s)
{
    {
        // The record's visible flag follows showing() even when no widget can be made.
        std::lock_guard lock(WindowStore::instance().mutex());
        if (WindowRecord* w = WindowStore::instance().find(hwnd))
            w->visible = s->showing();
    }
    if (!s->showing()) {
        if (s->widget)
            s->widget->hide();
        return;
    }
    // Without a QApplication the state still changes and the record still tracks visibility; only
    // the widget is never made.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return; // no screen to show it on
    if (!s->widget)
        s->widget = new TipWidget(hwnd, s);
    bool balloon = false, topMost = false;
    styleOf(hwnd, &balloon, &topMost);
    s->widget->refresh(balloon, topMost);
    s->widget->show();
    // The widget's geometry goes back into the record, so the window's rectangle matches where Qt
    // placed the tip.
    const QRect g = s->widget->geometry();
    std::lock_guard lock(WindowStore::instance().mutex());
    if (WindowRecord* w = WindowStore::instance().find(hwnd))
        w->rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

template <class Info>
void copyTextOut(const QString& text, Info* info, WPARAM size)
{
    // A size of 0 means an 80-character buffer including the terminator. For example, size 5 with
    // the text "tooltip" writes "tool".
    const std::size_t limit = size ? std::size_t(size) : 80; // characters with the terminator
    if (!info->lpszText || limit == 0)
        return;
    if constexpr (std::is_same_v<Info, TOOLINFOW>) {
        const std::size_t n = std::min<std::size_t>(std::size_t(text.size()), limit - 1);
        std::memcpy(info->lpszText, text.utf16(), n * sizeof(WCHAR));
        info->lpszText[n] = 0;
    } else {
        const QByteArray bytes = text.toLocal8Bit();
        const std::size_t n = std::min<std::size_t>(std::size_t(bytes.size()), limit - 1);
        std::memcpy(info->lpszText, bytes.constData(), n);
        info->lpszText[n] = '\0';
    }
}

// Shared by both record forms: Info selects the text converter and the copy-out form. Add,
// get-info and enum answer TRUE or FALSE; every other message answers 0.
template <class Info>
LRESULT toolMessage(HWND hwnd, ToolTipState* s, UINT msg, WPARAM wParam, Info* info)
{
    const auto textOf = [](const Info* i) {
        if constexpr (std::is_same_v<Info, TOOLINFOW>)
            return textFromW(i->lpszText);
        else
            return textFromA(i->lpszText);
    };
    const UINT a = msg;
    // Adding a tool whose hwnd and id already exist replaces it at the same index, so a tracked
    // tool stays tracked.
    if (a == TTM_ADDTOOLA || a == TTM_ADDTOOLW) {
        if (!info)
            return FALSE;
        Tool t = toolFrom(info);
        t.text = textOf(info);
        const int at = findTool(*s, info);
        if (at >= 0)
            s->tools[std::size_t(at)] = t;
        else
            s->tools.push_back(t);
        update(hwnd, s);
        return TRUE;
    }
    if (a == TTM_DELTOOLA || a == TTM_DELTOOLW) {
        const int at = findTool(*s, info);
        if (at >= 0) {
            s->tools.erase(s->tools.begin() + at);
            // Example: with tools A, B and C and tracked 2, deleting B moves tracked to 1, so C
            // stays shown. Deleting the tracked tool itself stops tracking.
            if (s->tracked == at)
                s->tracked = -1;
            else if (s->tracked > at)
                --s->tracked;
            update(hwnd, s);
        }
        return 0;
    }
    if (a == TTM_NEWTOOLRECTA || a == TTM_NEWTOOLRECTW) {
        const int at = findTool(*s, info);
        // Changes only the rectangle, with no update, because refresh never reads tool rectangles.
        if (at >= 0)
            s->tools[std::size_t(at)].rect = info->rect;
        return 0;
    }
    if (a == TTM_GETTOOLINFOA || a == TTM_GETTOOLINFOW) {
        const int at = findTool(*s, info);
        if (at < 0)
            return FALSE;
        fillInfo(s->tools[std::size_t(at)], info);
        return TRUE;
    }
    if (a == TTM_SETTOOLINFOA || a == TTM_SETTOOLINFOW) {
        const int at = findTool(*s, info);
        if (at < 0)
            return 0;
        // Replaces every field, the text included, so a null or filtered text pointer clears the
        // tool's text.
        Tool t = toolFrom(info);
        t.text = textOf(info);
        s->tools[std::size_t(at)] = t;
        update(hwnd, s);
        return 0;
    }
    if (a == TTM_GETTEXTA || a == TTM_GETTEXTW) {
        if (!info)
            return 0;
        const int at = findTool(*s, info);
        // An unknown tool still writes an empty text into the caller's buffer.
        copyTextOut(at >= 0 ? s->tools[std::size_t(at)].text : QString(), info, wParam);
        return 0;
    }
    if (a == TTM_UPDATETIPTEXTA || a == TTM_UPDATETIPTEXTW) {
        const int at = findTool(*s, info);
        if (at >= 0) {
            s->tools[std::size_t(at)].text = textOf(info);
            update(hwnd, s);
        }
        return 0;
    }
    if (a == TTM_ENUMTOOLSA || a == TTM_ENUMTOOLSW) {
        // wParam is a zero-based index into tools.
        if (!info || wParam >= s->tools.size())
            return FALSE;
        fillInfo(s->tools[wParam], info);
        return TRUE;
    }
    if (a == TTM_TRACKACTIVATE) {
        // Deactivating ignores the record. Activating needs a known tool; an unknown one leaves
        // the current tracking as it was, without calling update.
        if (!wParam) {
            s->tracked = -1;
        } else {
            const int at = findTool(*s, info);
            if (at < 0)
                return 0;
            s->tracked = at;
        }
        update(hwnd, s);
        return 0;
    }
    return 0;
}

LRESULT toolTipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A window without a ToolTipState is handed to DefWindowProcA unchanged.
    ToolTipState* s = stateOf(hwnd);
    if (!s)
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    switch (msg) {
    case TTM_ADDTOOLA:
    case TTM_DELTOOLA:
    case TTM_NEWTOOLRECTA:
    case TTM_GETTOOLINFOA:
    case TTM_SETTOOLINFOA:
    case TTM_GETTEXTA:
    case TTM_UPDATETIPTEXTA:
    case TTM_ENUMTOOLSA:
        return toolMessage(hwnd, s, msg, wParam, reinterpret_cast<TOOLINFOA*>(lParam));
    case TTM_ADDTOOLW:
    case TTM_DELTOOLW:
    case TTM_NEWTOOLRECTW:
    case TTM_GETTOOLINFOW:
    case TTM_SETTOOLINFOW:
    case TTM_GETTEXTW:
    case TTM_UPDATETIPTEXTW:
    case TTM_ENUMTOOLSW:
        return toolMessage(hwnd, s, msg, wParam, reinterpret_cast<TOOLINFOW*>(lParam));
    case TTM_TRACKACTIVATE:
        // Both record forms name the tool by the same leading fields.
        return toolMessage(hwnd, s, msg, wParam, reinterpret_cast<TOOLINFOA*>(lParam));
    case TTM_GETTOOLCOUNT:
        return LRESULT(s->tools.size());
    case TTM_ACTIVATE:
        s->active = wParam != 0;
        update(hwnd, s);
        return 0;
    case TTM_TRACKPOSITION:
        s->x = GET_X_LPARAM(lParam);
        s->y = GET_Y_LPARAM(lParam);
        update(hwnd, s);
        return 0;
    case TTM_SETTIPBKCOLOR:
        s->backColor = COLORREF(wParam);
        s->backColorSet = true;
        update(hwnd, s);
        return 0;
    case TTM_SETTIPTEXTCOLOR:
        s->textColor = COLORREF(wParam);
        s->textColorSet = true;
        update(hwnd, s);
        return 0;
    case TTM_GETTIPBKCOLOR:
        return LRESULT(s->backColor);
    case TTM_GETTIPTEXTCOLOR:
        return LRESULT(s->textColor);
    case TTM_SETMAXTIPWIDTH: {
        const int old = s->maxWidth;
        // A width of zero or less resets it to -1. The old value is returned, so setting 200 and
        // then 0 answers -1 and then 200.
        s->maxWidth = int(lParam) > 0 ? int(lParam) : -1;
        update(hwnd, s);
        return old;
    }
    case TTM_GETMAXTIPWIDTH:
        return s->maxWidth;
    case TTM_SETTITLEA:
    case TTM_SETTITLEW:
        // The icon is stored as given; refresh decides whether it gets drawn.
        s->titleIcon = int(wParam);
        s->title = msg == TTM_SETTITLEA ? textFromA(reinterpret_cast<const char*>(lParam))
                                        : textFromW(reinterpret_cast<const WCHAR*>(lParam));
        update(hwnd, s);
        return TRUE;
    // Hides the widget but keeps tracked and active. visible() and the record's flag still report
    // the tip as shown, and the next update shows it again.
    case TTM_POP:
        if (s->widget)
            s->widget->hide();
        return 0;
    case TTM_UPDATE:
        update(hwnd, s);
        return 0;
    case TTM_GETDELAYTIME:
        // The same fixed delay is answered whatever wParam asks for.
        return 500;
    case TTM_SETDELAYTIME:
    // Accepted and ignored.
    case TTM_RELAYEVENT:
        return 0;
    default:
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

} // namespace

namespace ToolTipClass {

// Matches on the exact class name TOOLTIPS_CLASSA. The window starts as a hidden popup, and the
// record owns its state through extra.
bool prepare(WindowRecord& record)
{
    if (record.className != TOOLTIPS_CLASSA)
        return false;
    record.proc = toolTipProc;
    record.style |= WS_POPUP;
    record.visible = false;
    record.extra = std::make_unique<ToolTipState>();
    return true;
}

// Answers only while the widget is visible; otherwise it returns false and leaves rect unwritten.
bool rect(HWND hwnd, RECT* rect, bool client)
{
    ToolTipState* s = stateOf(hwnd);
    if (!s || !s->widget || !s->widget->isVisible())
        return false;
    const QRect g = s->widget->geometry();
    *rect = client ? RECT{0, 0, g.width(), g.height()} : RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
}

bool visible(HWND hwnd, bool* visible)
{
    ToolTipState* s = stateOf(hwnd);
    if (!s)
        return false;
    *visible = s->showing();
    return true;
}

// Lays the tip out again only while it is shown, which also reapplies the record's top-most style.
void placed(HWND hwnd)
{
    if (ToolTipState* s = stateOf(hwnd); s && s->widget && s->widget->isVisible())
        update(hwnd, s);
}

} // namespace ToolTipClass

// Built in a local and copied out at once. text and centered come from the tracked tool even when
// active is false, and stay at their defaults when no tool is tracked.
bool describeToolTip(HWND hwnd, ToolTipView* view)
{
    ToolTipState* s = stateOf(hwnd);
    if (!s || !view)
        return false;
    ToolTipView v;
    bool balloon = false, topMost = false;
    styleOf(hwnd, &balloon, &topMost);
    v.balloon = balloon;
    v.topMost = topMost;
    v.shown = s->showing();
    v.x = s->x;
    v.y = s->y;
    if (s->tracked >= 0 && s->tracked < int(s->tools.size())) {
        v.text = s->tools[std::size_t(s->tracked)].text;
        v.centered = (s->tools[std::size_t(s->tracked)].flags & TTF_CENTERTIP) != 0;
    }
    v.title = s->title;
    v.titleIcon = s->titleIcon;
    v.textColor = s->textColor;
    v.backColor = s->backColor;
    v.maxWidth = s->maxWidth;
    v.toolCount = int(s->tools.size());
    *view = v;
    return true;
}

QWidget* toolTipWidget(HWND hwnd)
{
    ToolTipState* s = stateOf(hwnd);
    return s ? s->widget.data() : nullptr;
}

} // namespace win

namespace win32 {

// Does no work; answers TRUE for any non-null record.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) { return init ? TRUE : FALSE; }
void InitCommonControls() {}

} // namespace win32

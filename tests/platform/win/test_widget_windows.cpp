// Windows bound to widgets, and the tooltip window, on the offscreen screen.
#include "platform/win/CommCtrl.h"
#include "platform/win/ToolTipWindow.h"
#include "platform/win/WidgetWindow.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowTable.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTextEdit>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

using namespace win32;

namespace {

// One message as the hook saw it, with its parameters, so tests can check coordinates and wheel
// deltas.
struct Seen
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Messages recorded by hookProc or tipClient; hook() clears it, and tests clear it again between
// steps.
std::vector<Seen> g_seen;
// Messages hookProc answers with 0 without passing them on; this is how a test makes the bound
// window swallow them.
std::set<UINT> g_swallow;
// The procedure that the last hook() or tip subclass replaced; every message that is not swallowed
// goes on to it.
WNDPROC g_previous = nullptr;
// When set, a left press makes hookProc start a caption drag.
bool g_dragOnPress = false;

// Mouse messages from WM_MOUSEFIRST to WM_MOUSELAST are recorded, together with close, text and
// destroy; anything else passes unseen.
bool watched(UINT msg)
{
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || msg == WM_CLOSE || msg == WM_SETTEXT
        || msg == WM_DESTROY;
}

// Records first, then may start a drag, then swallows or forwards. A swallowed message is still
// recorded, and the wheel test relies on that.
LRESULT hookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (watched(msg))
        g_seen.push_back({msg, wParam, lParam});
    if (msg == WM_LBUTTONDOWN && g_dragOnPress) {
        // What a window does to let the user drag it by any point.
        ReleaseCapture();
        // This runs before the swallow check, so a drag starts even when the press itself is
        // swallowed.
        SendMessageA(hwnd, WM_NCLBUTTONDOWN, WPARAM(HTCAPTION), 0);
    }
    if (g_swallow.count(msg))
        return 0;
    return CallWindowProcA(g_previous, hwnd, msg, wParam, lParam);
}

// Resets all hook state before subclassing, so one test's swallow list or drag flag never carries
// into the next.
void hook(HWND hwnd)
{
    g_seen.clear();
    g_swallow.clear();
    g_dragOnPress = false;
    // SetWindowLongPtrA returns the previous procedure, which is kept so hookProc can chain to it.
    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hookProc)));
}

// Only the message ids, in order, for comparing against expected lists.
std::vector<UINT> messages()
{
    std::vector<UINT> list;
    for (const Seen& s : g_seen)
        list.push_back(s.msg);
    return list;
}

// Counts what reaches it and lets the parent have it too.
class Counting : public QWidget
{
public:
    using QWidget::QWidget;
    // The number of wheel events that reached this widget.
    int wheels = 0;
    int presses = 0;

protected:
    void wheelEvent(QWheelEvent* e) override
    {
        ++wheels;
        // Ignoring lets Qt offer the event to the parent widget as well, as a child that does not
        // use it would.
        e->ignore();
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        ++presses;
        e->ignore();
    }
};

// Sends a vertical wheel event at local point (5, 5) of the target, with the matching global
// position. The delta is in eighths of a degree, 120 for one notch.
void wheel(QWidget* target, int delta)
{
    const QPointF local(5, 5);
    QWheelEvent e(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &e);
}

// Sends a press, release or move at a point in the target's coordinates. Moves carry no button and
// presses and releases carry the left one; held gives the buttons that are down after the event.
void mouse(QWidget* target, QEvent::Type type, QPoint local, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(local), QPointF(target->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}

class WidgetWindows : public ::testing::Test
{
protected:
    // Counts the live windows before the test, so TearDown can check that everything the test
    // bound is gone.
    void SetUp() override { m_windows = win::liveWindowCount(); }
    void TearDown() override
    {
        // The main widget is deleted first; deleting it must take its bound window, and any bound
        // children, with it.
        m_main.reset();
        EXPECT_EQ(win::liveWindowCount(), m_windows);
    }

    // A main window with a child that stands for the grid.
    HWND makeMain()
    {
        m_main = std::make_unique<QWidget>();
        m_main->setGeometry(100, 100, 400, 300);
        m_child = new Counting(m_main.get());
        // The child sits at (10, 20) inside a 400 by 300 main widget, so point (5, 6) in the child
        // is (15, 26) in the main window's client area.
        m_child->setGeometry(10, 20, 200, 100);
        m_main->show();
        // The handle is hooked at once, so every message recorded afterwards went through
        // hookProc.
        const HWND hwnd = win::BindWidget(m_main.get(), "ThunderRT6FormDC");
        hook(hwnd);
        return hwnd;
    }

    std::size_t m_windows = 0;
    std::unique_ptr<QWidget> m_main;
    // Owned by m_main as its Qt child and deleted with it.
    Counting* m_child = nullptr;
};

} // namespace

TEST_F(WidgetWindows, TextMessagesActOnTheWidgetAndFireItsChangeSignal)
{
    QLineEdit edit;
    QTextEdit memo;
    QLabel label;
    int editChanges = 0, memoChanges = 0;
    QObject::connect(&edit, &QLineEdit::textChanged, [&] { ++editChanges; });
    QObject::connect(&memo, &QTextEdit::textChanged, [&] { ++memoChanges; });
    const HWND e = win::BindWidget(&edit, "ThunderRT6TextBox");
    const HWND m = win::BindWidget(&memo, "ThunderRT6TextBox");
    const HWND l = win::BindWidget(&label, "ThunderRT6Label");
    ASSERT_TRUE(e && m && l);
    // Binding a widget again returns its existing window, and the first class stays: the class
    // read back at the end is still "ThunderRT6TextBox".
    EXPECT_EQ(win::BindWidget(&edit, "Other"), e); // one window per widget
    EXPECT_EQ(win::widgetWindow(&edit), e);
    EXPECT_EQ(win::windowWidget(e), &edit);

    // WM_SETTEXT writes into the widget and fires its textChanged signal once.
    EXPECT_EQ(SendMessageA(e, WM_SETTEXT, 0, LPARAM(":tallytabport:http://a/b")), TRUE);
    EXPECT_EQ(edit.text(), ":tallytabport:http://a/b");
    EXPECT_EQ(editChanges, 1);
    // The memo keeps the line break as written.
    EXPECT_TRUE(SetWindowTextA(m, "two\nlines"));
    EXPECT_EQ(memo.toPlainText(), "two\nlines");
    EXPECT_EQ(memoChanges, 1);
    EXPECT_TRUE(SetWindowTextA(l, "caption"));
    EXPECT_EQ(label.text(), "caption");

    // The text read back is the widget's, also after the user changed it.
    edit.setText(QStringLiteral("typed"));
    char buffer[16] = {};
    // 5 is the length of "typed", which fits the 16-character buffer together with its terminator.
    EXPECT_EQ(GetWindowTextA(e, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "typed");
    // "two\nlines" is 9 characters, the line break counting as one.
    EXPECT_EQ(GetWindowTextLengthA(m), 9);

    char cls[32] = {};
    GetClassNameA(e, cls, sizeof cls);
    EXPECT_STREQ(cls, "ThunderRT6TextBox");
}

TEST_F(WidgetWindows, WheelOverAChildReachesTheBoundWindowOnceAndMayBeSwallowed)
{
    const HWND hwnd = makeMain();
    wheel(m_child, -120);
    wheel(m_child, -120); // the same again: a second message, not a copy
    ASSERT_EQ(messages(), (std::vector<UINT>{WM_MOUSEWHEEL, WM_MOUSEWHEEL}));
    // The delta travels in the high word of wParam with its sign kept.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(g_seen[0].wParam), -120);
    const QPoint global = m_child->mapToGlobal(QPoint(5, 5));
    // Wheel positions arrive in screen coordinates, unlike button messages, which are relative to
    // the client area.
    EXPECT_EQ(GET_X_LPARAM(g_seen[0].lParam), global.x());
    EXPECT_EQ(GET_Y_LPARAM(g_seen[0].lParam), global.y());
    EXPECT_EQ(m_child->wheels, 2); // passed on: the widget still scrolls

    // From here on the hook answers the wheel itself.
    g_swallow = {WM_MOUSEWHEEL};
    wheel(m_child, 240);
    // The swallowed wheel is still recorded, with its delta of 240 intact.
    EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(g_seen.back().wParam), 240);
    // The count stays at 2, so a swallowed wheel does not reach the child widget.
    EXPECT_EQ(m_child->wheels, 2);
    (void)hwnd;
}

TEST_F(WidgetWindows, MouseButtonsArriveInClientCoordinatesOfTheBoundWindow)
{
    makeMain();
    mouse(m_child, QEvent::MouseButtonPress, QPoint(5, 6), Qt::LeftButton);
    mouse(m_child, QEvent::MouseButtonRelease, QPoint(5, 6), Qt::NoButton);
    ASSERT_EQ(messages(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    // The press at (5, 6) in the child arrives as (15, 26), because the child is placed at (10,
    // 20) in the bound window.
    EXPECT_EQ(GET_X_LPARAM(g_seen[0].lParam), 15);
    EXPECT_EQ(GET_Y_LPARAM(g_seen[0].lParam), 26);
    // MK_LBUTTON in wParam reports the left button as held.
    EXPECT_TRUE(g_seen[0].wParam & MK_LBUTTON);
    EXPECT_EQ(m_child->presses, 1);

    g_swallow = {WM_LBUTTONDOWN};
    mouse(m_child, QEvent::MouseButtonPress, QPoint(1, 1), Qt::LeftButton);
    // A swallowed press never reaches the child widget, so its count stays at 1.
    EXPECT_EQ(m_child->presses, 1);
}

TEST_F(WidgetWindows, CloseRunsThroughTheChainOnceAndASwallowedCloseKeepsTheWindow)
{
    const HWND hwnd = makeMain();
    g_swallow = {WM_CLOSE};
    // QWidget::close reports false because the swallowed WM_CLOSE refused the close, and the
    // window stays shown.
    EXPECT_FALSE(m_main->close());
    EXPECT_TRUE(m_main->isVisible());
    EXPECT_EQ(messages(), std::vector<UINT>{WM_CLOSE});

    g_swallow.clear();
    g_seen.clear();
    // A WM_CLOSE that is passed on hides the widget. It is recorded once, and the widget's own
    // close handling does not send it again.
    EXPECT_EQ(SendMessageA(hwnd, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(m_main->isVisible());
    EXPECT_EQ(messages(), std::vector<UINT>{WM_CLOSE});
    EXPECT_TRUE(IsWindow(hwnd)); // closing hides the widget; the window stays with it

    m_main->show();
    g_seen.clear();
    // Closing from the widget side also yields a single WM_CLOSE through the chain.
    EXPECT_TRUE(m_main->close());
    EXPECT_EQ(messages(), std::vector<UINT>{WM_CLOSE});
}

TEST_F(WidgetWindows, CaptionDragMovesTheWindowUntilTheButtonIsReleased)
{
    makeMain();
    // The hook turns the next left press into a caption drag.
    g_dragOnPress = true;
    const QPoint start = m_main->pos();
    mouse(m_child, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton);
    mouse(m_child, QEvent::MouseMove, QPoint(80, 90), Qt::LeftButton);
    // Moving (30, 40) from the press point moves the whole window by the same amount.
    EXPECT_EQ(m_main->pos(), start + QPoint(30, 40));
    mouse(m_child, QEvent::MouseButtonRelease, QPoint(80, 90), Qt::NoButton);
    // After the release, moves no longer drag, so the window stays where it was left.
    mouse(m_child, QEvent::MouseMove, QPoint(0, 0), Qt::NoButton);
    EXPECT_EQ(m_main->pos(), start + QPoint(30, 40));
}

TEST_F(WidgetWindows, PlaceAndVisibilityFollowTheWidget)
{
    const HWND hwnd = makeMain();
    RECT r;
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    // The window rectangle covers the frame, while the client area is the widget itself, 400
    // pixels wide.
    EXPECT_EQ(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), m_main->frameGeometry());
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    EXPECT_EQ(r.right, 400);
    POINT p{0, 0};
    // Client point (0, 0) maps to the widget's top-left corner on screen.
    ClientToScreen(hwnd, &p);
    EXPECT_EQ(QPoint(p.x, p.y), m_main->mapToGlobal(QPoint(0, 0)));

    // Making the window topmost sets the widget's stay-on-top hint.
    EXPECT_TRUE(SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(m_main->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(ShowWindow(hwnd, SW_HIDE));
    EXPECT_FALSE(m_main->isVisible());
    EXPECT_FALSE(IsWindowVisible(hwnd));
    ShowWindow(hwnd, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(WidgetWindows, WindowGoesWithItsWidgetAndDestroyOnlyUnbinds)
{
    const HWND hwnd = makeMain();
    const HWND childWindow = win::BindWidget(m_child, "Child");
    // A window bound to a Qt child widget gets the main widget's window as its parent.
    EXPECT_EQ(GetParent(childWindow), hwnd);
    // Deleting the main widget destroys both windows; only the main one is hooked, so one
    // WM_DESTROY is recorded.
    m_main.reset();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindow(childWindow));
    EXPECT_EQ(messages(), std::vector<UINT>{WM_DESTROY});

    QLineEdit edit;
    const HWND first = win::BindWidget(&edit, "Edit");
    // Destroying a bound window only unbinds it: the widget lives on without a window.
    EXPECT_TRUE(DestroyWindow(first));
    EXPECT_EQ(win::widgetWindow(&edit), 0);
    // A later bind makes a fresh window with a different handle.
    const HWND second = win::BindWidget(&edit, "Edit");
    EXPECT_NE(second, first);
    // Unbinding destroys the window the widget had.
    win::UnbindWidget(&edit);
    EXPECT_FALSE(IsWindow(second));
}

// ---- Tooltip window ----------------------------------------------------

namespace {

HWND makeTip(DWORD style)
{
    // A top-level tooltip with the given styles, no parent and zero size.
    return CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, style, 0, 0, 0, 0, 0, 0, 0, nullptr);
}

// A tracked tool identified by its owner's handle: with TTF_IDISHWND the id is the owner handle,
// here usually 0. The text is only pointed to, so the caller keeps it alive while the struct is
// used.
TOOLINFOA trackTool(HWND owner, const char* text, UINT extraFlags = 0)
{
    TOOLINFOA ti;
    ti.uFlags = TTF_IDISHWND | TTF_TRACK | extraFlags;
    ti.hwnd = owner;
    ti.uId = UINT_PTR(owner);
    ti.lpszText = const_cast<char*>(text);
    return ti;
}

} // namespace

TEST(ToolTipWindow, TrackedBalloonShowsItsTextTitleAndColoursAtThePoint)
{
    const HWND tip = makeTip(TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_BALLOON);
    ASSERT_TRUE(tip);
    // The tip keeps the style bits it was created with.
    EXPECT_TRUE(GetWindowLongPtrA(tip, GWL_STYLE) & LONG_PTR(TTS_NOPREFIX));
    TOOLINFOA ti = trackTool(0, "Downloads finished");
    EXPECT_EQ(SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&ti)), TRUE);
    EXPECT_EQ(SendMessageA(tip, TTM_SETTITLEA, TTI_INFO, LPARAM("Haulwise")), TRUE);
    // TTM_SETTIPBKCOLOR takes the colour in wParam.
    SendMessageA(tip, TTM_SETTIPBKCOLOR, RGB(0, 128, 255), 0);
    SendMessageA(tip, TTM_SETTIPTEXTCOLOR, RGB(255, 255, 255), 0);
    // MAKELPARAM packs x into the low word and y into the high word, here (300, 200).
    SendMessageA(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(300, 200));

    win::ToolTipView view;
    ASSERT_TRUE(win::describeToolTip(tip, &view));
    EXPECT_FALSE(view.shown); // nothing tracked yet
    // Activating tracking shows the tip at the tracking point.
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, LPARAM(&ti));
    ASSERT_TRUE(win::describeToolTip(tip, &view));
    EXPECT_TRUE(view.shown);
    EXPECT_TRUE(view.balloon);
    EXPECT_EQ(view.text, "Downloads finished");
    EXPECT_EQ(view.title, "Haulwise");
    // The icon given with the title, TTI_INFO, is kept as titleIcon.
    EXPECT_EQ(view.titleIcon, 1);
    EXPECT_EQ(view.backColor, RGB(0, 128, 255));
    EXPECT_TRUE(IsWindowVisible(tip));

    // The stem's tip is the tracking point: the top row of the tip window.
    QWidget* w = win::toolTipWidget(tip);
    ASSERT_NE(w, nullptr);
    // The widget's top edge is the point's y, and horizontally it spans x 300.
    EXPECT_EQ(w->y(), 200);
    EXPECT_LT(w->x(), 300);
    EXPECT_GT(w->x() + w->width(), 300);
    const QImage image = w->grab().toImage();
    // A pixel 8 rows above the bottom, in the middle, lies in the balloon body, which is painted
    // in the background colour.
    EXPECT_EQ(image.pixelColor(w->width() / 2, w->height() - 8).rgb(), QColor(0, 128, 255).rgb());
    RECT r;
    GetWindowRect(tip, &r);
    // GetWindowRect matches the widget's geometry.
    EXPECT_EQ(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), w->geometry());

    // Moving and changing a shown tip take effect at once.
    SendMessageA(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(-50, 400));
    // The shown tip moves at once.
    EXPECT_EQ(w->y(), 400);
    ti.lpszText = const_cast<char*>("Changed");
    SendMessageA(tip, TTM_UPDATETIPTEXTA, 0, LPARAM(&ti));
    win::describeToolTip(tip, &view);
    EXPECT_EQ(view.text, "Changed");
    // The x of -50 is read back as negative, so the packed low word is taken as signed.
    EXPECT_EQ(view.x, -50);

    SendMessageA(tip, TTM_TRACKACTIVATE, FALSE, LPARAM(&ti));
    // Deactivating hides the widget.
    EXPECT_FALSE(w->isVisible());
    DestroyWindow(tip);
    // After destruction the handle maps to no widget.
    EXPECT_EQ(win::toolTipWidget(tip), nullptr);
}

TEST(ToolTipWindow, PlainCentredTipHangsFromThePointAndStaysOnTop)
{
    const HWND tip = makeTip(TTS_ALWAYSTIP);
    TOOLINFOA ti = trackTool(0, "centred", TTF_CENTERTIP);
    SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&ti));
    SendMessageA(tip, TTM_TRACKPOSITION, 0, MAKELPARAM(500, 100));
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, LPARAM(&ti));
    // Made topmost after it is shown, and the widget's stay-on-top hint follows.
    SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    QWidget* w = win::toolTipWidget(tip);
    ASSERT_TRUE(w && w->isVisible());
    // A plain tip hangs from the point, so its top is at y 100.
    EXPECT_EQ(w->y(), 100);
    // TTF_CENTERTIP centres the tip on x 500; one pixel of slack allows for halving an odd width.
    EXPECT_NEAR(w->x() + w->width() / 2, 500, 1);
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    win::ToolTipView view;
    win::describeToolTip(tip, &view);
    EXPECT_FALSE(view.balloon);
    EXPECT_TRUE(view.centered);
    EXPECT_TRUE(view.topMost);
    DestroyWindow(tip);
}

TEST(ToolTipWindow, ToolsAreEnumeratedAndTextsReadWithinTheBuffer)
{
    const HWND tip = makeTip(0);
    // Longer than the 80 characters that a TTM_GETTEXTW without a size may write.
    const QByteArray longTip(128, 'x');
    TOOLINFOA a = trackTool(0, "wAnTeD tRaY iCoN 12345");
    // Not tracked: a plain tool with its own id and rectangle.
    a.uFlags = TTF_IDISHWND;
    a.uId = 7;
    a.rect = RECT{10, 0, 26, 16};
    // b starts as a copy of a, then takes its own id, rectangle and text.
    TOOLINFOA b = a;
    b.uId = 8;
    b.rect = RECT{26, 0, 42, 16};
    b.lpszText = const_cast<char*>(longTip.constData());
    SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&a));
    SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&b));
    // Adding id 7 again replaces a's entry, so two tools remain.
    SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&a)); // same id: replaced, not added
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 2);

    TOOLINFOW info;
    // Enumeration index 1 is the second tool added, b; index 2 is past the end and fails.
    EXPECT_EQ(SendMessageA(tip, TTM_ENUMTOOLSW, 1, LPARAM(&info)), TRUE);
    EXPECT_EQ(info.uId, 8u);
    EXPECT_EQ(info.rect.left, 26);
    EXPECT_EQ(info.lpszText, nullptr); // left alone
    EXPECT_EQ(SendMessageA(tip, TTM_ENUMTOOLSW, 2, LPARAM(&info)), FALSE);

    // A text block of 129 characters takes a 128-character tip whole...
    std::vector<WCHAR> block(140, WCHAR(0xBEEF));
    info.lpszText = block.data();
    // info still names tool 8 from the enumeration. A size of 129 fits its 128 characters plus the
    // terminator, and the word at index 129 stays untouched.
    SendMessageA(tip, TTM_GETTEXTW, 129, LPARAM(&info));
    EXPECT_EQ(QString::fromUtf16(block.data()), QString(128, QLatin1Char('x')));
    EXPECT_EQ(block[129], WCHAR(0xBEEF));
    // ...and without a size no more than 80 characters are written.
    std::fill(block.begin(), block.end(), WCHAR(0xBEEF));
    SendMessageA(tip, TTM_GETTEXTW, 0, LPARAM(&info));
    // Without a size at most 80 characters are written, 79 of the text and a terminator, so index
    // 80 keeps its marker.
    EXPECT_EQ(QString::fromUtf16(block.data()).size(), 79);
    EXPECT_EQ(block[80], WCHAR(0xBEEF));

    char ansi[64] = {};
    TOOLINFOA query;
    // Tools are found by owner handle and id, here 0 and 7.
    query.hwnd = 0;
    query.uId = 7;
    query.lpszText = ansi;
    SendMessageA(tip, TTM_GETTEXTA, sizeof ansi, LPARAM(&query));
    EXPECT_STREQ(ansi, "wAnTeD tRaY iCoN 12345");
    // TTM_GETTOOLINFOA fills in the rest of the query, including a's rectangle.
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLINFOA, 0, LPARAM(&query)), TRUE);
    EXPECT_EQ(query.rect.right, 26);

    // Deletes tool 7, found by the same owner and id.
    SendMessageA(tip, TTM_DELTOOLA, 0, LPARAM(&query));
    EXPECT_EQ(SendMessageA(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    query.uId = 99;
    // Filled in first so the test can see the buffer emptied for a missing tool.
    std::strcpy(ansi, "stale");
    SendMessageA(tip, TTM_GETTEXTA, sizeof ansi, LPARAM(&query));
    EXPECT_STREQ(ansi, ""); // no such tool: empty
    // No width was set before, so the old value comes back as -1; the new width is then read back
    // as 200.
    EXPECT_EQ(SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 200), -1);
    EXPECT_EQ(SendMessageA(tip, TTM_GETMAXTIPWIDTH, 0, 0), 200);
    DestroyWindow(tip);
}

namespace {

// Takes every mouse message up to WM_MBUTTONDBLCLK itself and answers 0; all other messages go to
// the tip's previous procedure.
LRESULT tipClient(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg >= WM_MOUSEFIRST && msg <= WM_MBUTTONDBLCLK) {
        g_seen.push_back({msg, wParam, lParam});
        if (msg == WM_LBUTTONUP)
            DestroyWindow(hwnd); // a click handler that closes the tip
        return 0;
    }
    return CallWindowProcA(g_previous, hwnd, msg, wParam, lParam);
}

} // namespace

TEST(ToolTipWindow, MouseOnTheTipReachesItsSubclassAndMayDestroyIt)
{
    const HWND tip = makeTip(TTS_BALLOON);
    TOOLINFOA ti = trackTool(0, "click me");
    SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&ti));
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, LPARAM(&ti));
    g_seen.clear();
    // Subclassed after activation, so only the mouse messages that follow are recorded.
    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(tip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(tipClient)));
    // Held through a QPointer so the test can see when the widget is actually deleted.
    QPointer<QWidget> w = win::toolTipWidget(tip);
    ASSERT_TRUE(w);
    mouse(w, QEvent::MouseButtonPress, QPoint(30, 30), Qt::LeftButton);
    mouse(w, QEvent::MouseButtonRelease, QPoint(30, 30), Qt::NoButton);
    EXPECT_EQ(messages(), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    // Positions arrive relative to the tip widget, 30 as sent.
    EXPECT_EQ(GET_X_LPARAM(g_seen[0].lParam), 30);
    EXPECT_FALSE(IsWindow(tip));
    ASSERT_TRUE(w); // not under its own feet
    // The widget is hidden at once, while its deletion waits.
    EXPECT_FALSE(w->isVisible());
    // Running the deferred deletions finally removes the widget.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

/*
 * Tests cTrayIcon through the TrayTest helpers. These report the icons registered with the shell,
 * send notifications as the shell does, restart the taskbar and set the system and shell32
 * versions the control sees. Each test makes an OwnerWindow, attaches an Events sink with newIcon
 * and calls Create on the owner. It then checks the registered icon, the event log, timer and
 * property counts, and how many WM_TIMER handlers are attached to the owner through MSubclass.
 */
#include "platform/win/WindowTable.h"
#include "tests/support/ScopedTimeSpeed.h"
#include "tests/support/TrayTestApi.h"
#include "tests/support/WaitUntil.h"
#include "tests/traycontrol/OwnerWindow.h"
#include "traycontrol/MSubclass.h"
#include "traycontrol/RaisedError.h"
#include "traycontrol/cTrayIcon.h"

#include "platform/com/ComPtr.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace win32;
namespace TrayTest = shell::TrayTest;

namespace {

// The id under which the tests look up the icon that Create registers.
constexpr UINT kId = 999;

// Records each callback as text. onMouse runs after a mouse event is logged, so a test can look at
// the control's state at that moment.
struct Events : cTrayIconEvents
{
    std::vector<std::string> log;
    std::function<void()> onMouse;
    void TrayMouseEvent(LONG e) override
    {
        log.push_back("mouse " + std::to_string(e));
        if (onMouse)
            onMouse();
    }
    void TrayKeyEvent(LONG e) override { log.push_back("key " + std::to_string(e)); }
    void TrayIconMoved(LONG x, LONG y) override
    {
        log.push_back("moved " + std::to_string(x) + "," + std::to_string(y));
    }
    void BalloonClick(LONG e) override { log.push_back("balloon " + std::to_string(e)); }
    void TaskBarRecreated() override { log.push_back("recreated"); }
    int count(const std::string& prefix) const
    {
        // rfind with position 0 matches only at the start, so this counts entries beginning with
        // prefix.
        int n = 0;
        for (const auto& l : log)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

HICON makeIcon(QRgb colour)
{
    // A 16 by 16 icon filled with one colour; its pixels are checked after a taskbar restart.
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    return CreateIconFromImage(image);
}

com::Ptr<cTrayIcon> newIcon(Events& events)
{
    auto icon = com::Ptr<cTrayIcon>::adopt(cTrayIcon::create());
    icon->setEvents(&events);
    return icon;
}

void pump()
{
    // A second pass handles messages posted while the first pass ran.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

TEST(TrayIconClass, RecordSizeFollowsTheShellVersionAndCutsTheTipToIt)
{
    struct Case
    {
        bool present;
        std::uint32_t major;
        DWORD size;
        int tipLength;
    };
    const QString longTip(100, QLatin1Char('t'));
    // The table maps shell32 major version to record size: 6 and 7 give 504, 5 gives 488, and 4 or
    // no shell32 gives 88. With 88 the 100-character tip is cut to 63.
    for (const Case& k : {Case{true, 6, 504, 100}, Case{true, 7, 504, 100}, Case{true, 5, 488, 100},
                          Case{true, 4, 88, 63}, Case{false, 0, 88, 63}}) {
        // The major version goes in the high 16 bits, so major 6 becomes 6 << 16.
        TrayTest::ScopedFileVersion shell32("shell32.dll", shell::FileVersion{k.present, k.major << 16, 0});
        OwnerWindow owner;
        Events events;
        auto icon = newIcon(events);
        icon->Create(owner.hwnd(), makeIcon(qRgb(255, 0, 0)), longTip);
        EXPECT_EQ(icon->NotifyDataSize(), k.size) << k.major;
        const auto shown = TrayTest::icon(owner.hwnd(), kId);
        ASSERT_TRUE(shown) << k.major;
        EXPECT_EQ(shown->tip.size(), k.tipLength) << k.major;
        // The callback message is the same for every record size.
        EXPECT_EQ(shown->callbackMessage, 1025u);
    }
}

TEST(TrayIconClass, BalloonsAreShownOnlyWhereTheSystemHasThem)
{
    struct Case
    {
        DWORD platform, major, minor;
        bool supported;
    };
    // Balloons are supported on platform 2 from 5.0, on platform 1 from 4.90, and never on
    // platform 0. Versions 4.0 and 4.10 are the unsupported cases below those limits.
    for (const Case& k : {Case{2, 5, 0, true}, Case{2, 6, 1, true}, Case{2, 4, 0, false}, Case{1, 4, 90, true},
                          Case{1, 5, 90, true}, Case{1, 4, 10, false}, Case{0, 9, 90, false}}) {
        TrayTest::ScopedSystemVersion system(k.platform, k.major, k.minor);
        TrayTest::RecordingTrayView view;
        OwnerWindow owner;
        Events events;
        auto icon = newIcon(events);
        icon->Create(owner.hwnd(), 0, "tip");
        EXPECT_EQ(icon->IsBalloonTipSupported(), k.supported) << k.platform << "." << k.major << "." << k.minor;
        icon->BalloonTipShow(1, "prompt", "title", 0);
        // Where balloons are unsupported, BalloonTipShow passes nothing on to the shell.
        EXPECT_EQ(view.shown().size(), k.supported ? 1u : 0u) << k.platform << "." << k.major << "." << k.minor;
    }
}

TEST(TrayIconClass, BalloonWithItsOwnTimeOutClosesBeforeTheShellsMinimum)
{
    forms::ScopedTimeSpeed fast(40);
    TrayTest::RecordingTrayView view;
    OwnerWindow owner;
    Events events;
    auto icon = newIcon(events);
    icon->Create(owner.hwnd(), 0, "tip");
    const std::size_t timers = win::timerCount();

    // A time-out of 3000 makes the control run its own timer. The empty prompt goes out as a
    // single space.
    icon->BalloonTipShow(2, "", "Title", 3000);
    ASSERT_EQ(view.shown().size(), 1u);
    EXPECT_EQ(view.shown()[0].text, " ");
    EXPECT_EQ(view.shown()[0].title, "Title");
    EXPECT_EQ(view.shown()[0].icon, 2u);
    EXPECT_TRUE(icon->BalloonTimerOn());
    EXPECT_EQ(win::timerCount(), timers + 1);

    // The control's timer, not the shell, hides the balloon here.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !TrayTest::icon(owner.hwnd(), kId)->balloonShown; }));
    EXPECT_FALSE(icon->BalloonTimerOn());
    EXPECT_EQ(win::timerCount(), timers);
    // The shell's notifications about the hidden balloon are posted, so the events are pumped
    // before they are counted.
    pump();
    // Closed by our timer: the shell reports its removal, not its own time-out.
    EXPECT_EQ(events.count("balloon 1028"), 0);
    EXPECT_EQ(events.count("balloon 1027"), 1);
    EXPECT_EQ(events.count("balloon 1026"), 1);
    EXPECT_EQ(MSubclass::GetMsgClientCount(owner.hwnd(), WM_TIMER), 0) << "WM_TIMER detached with the timer";
}

TEST(TrayIconClass, ABalloonWithoutTimeOutIsClosedByTheShellAfterItsMinimum)
{
    forms::ScopedTimeSpeed fast(200);
    OwnerWindow owner;
    Events events;
    auto icon = newIcon(events);
    icon->Create(owner.hwnd(), 0, "tip");
    // With time-out 0 no timer is started, and the shell's own time-out is reported as balloon
    // 1028.
    icon->BalloonTipShow(1, "hello", "", 0);
    EXPECT_FALSE(icon->BalloonTimerOn());
    ASSERT_TRUE(testsupport::waitUntil([&] { return events.count("balloon 1028") == 1; }));
    EXPECT_FALSE(TrayTest::icon(owner.hwnd(), kId)->balloonShown);
}

TEST(TrayIconClass, MouseKeyAndBalloonNotificationsBecomeEvents)
{
    // Time runs at normal speed, so the 60000 ms balloon timer cannot fire during the test.
    forms::ScopedTimeSpeed slow(1);
    OwnerWindow owner;
    Events events;
    auto icon = newIcon(events);
    icon->Create(owner.hwnd(), 0, "tip");

    // A click while the balloon's own timer runs stops it before the event.
    icon->BalloonTipShow(1, "p", "t", 60000);
    ASSERT_TRUE(icon->BalloonTimerOn());
    bool timerOnAtEvent = true;
    events.onMouse = [&] { timerOnAtEvent = icon->BalloonTimerOn(); };
    events.log.clear();
    // onMouse sees the timer already stopped when the click's event arrives.
    EXPECT_TRUE(TrayTest::click(owner.hwnd(), kId, WM_LBUTTONUP));
    EXPECT_FALSE(timerOnAtEvent);
    EXPECT_TRUE(TrayTest::icon(owner.hwnd(), kId)->balloonShown) << "the balloon itself is left to the shell";
    events.onMouse = nullptr;

    owner.clear();
    // The log was not cleared after the click above, so "mouse 514" comes first. After it: four
    // mouse events, 1024 and 1025 as key events, and 1026 and 1027 as balloon events. 512 and 1030
    // raise nothing.
    for (UINT m : {513u, 515u, 517u, 521u, 512u, 1024u, 1025u, 1026u, 1027u, 1030u})
        TrayTest::click(owner.hwnd(), kId, m);
    EXPECT_EQ(events.log, (std::vector<std::string>{"mouse 514", "mouse 513", "mouse 515", "mouse 517", "mouse 521",
                                                     "key 1024", "key 1025", "balloon 1026", "balloon 1027"}));
    // Movement and unknown notifications reach the owner's own procedure, once each.
    const auto passed = owner.received(1025);
    ASSERT_EQ(passed.size(), 2u);
    EXPECT_EQ(passed[0].lParam, 512);
    EXPECT_EQ(passed[1].lParam, 1030);

    icon->BalloonTipShow(1, "p", "t", 60000);
    events.log.clear();
    // Clicking the balloon stops the control's timer and raises balloon 1029.
    EXPECT_TRUE(TrayTest::clickBalloon(owner.hwnd(), kId));
    EXPECT_FALSE(icon->BalloonTimerOn());
    EXPECT_EQ(events.log, (std::vector<std::string>{"balloon 1029"}));
}

TEST(TrayIconClass, ComesBackWithItsImageAndTipAfterTheTaskbarRestarts)
{
    OwnerWindow owner;
    Events events;
    auto icon = newIcon(events);
    const HICON image = makeIcon(qRgb(0, 128, 255));
    icon->Create(owner.hwnd(), image, "Downloads");
    icon->ToolTip("Changed tip");

    // After the restart the icon must be registered again, with the image and the tip as last
    // changed.
    TrayTest::restartTaskbar();

    const auto back = TrayTest::icon(owner.hwnd(), kId);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->icon, image);
    EXPECT_EQ(back->image.pixel(3, 3), qRgb(0, 128, 255));
    EXPECT_EQ(back->tip, "Changed tip");
    EXPECT_EQ(TrayTest::iconCount(), 1);
    EXPECT_EQ(events.log, (std::vector<std::string>{"recreated"}));
    // Still one attachment each: the owner hears the icon once per click.
    events.log.clear();
    TrayTest::click(owner.hwnd(), kId, WM_LBUTTONUP);
    EXPECT_EQ(events.log, (std::vector<std::string>{"mouse 514"}));
}

TEST(TrayIconClass, TrackingReportsThePlaceOnceAndThenOnlyChanges)
{
    forms::ScopedTimeSpeed fast(10);
    OwnerWindow other;
    // A foreign icon added first puts ours in the second slot, which is toolRect(1).
    NOTIFYICONDATAA foreign{};
    foreign.cbSize = sizeof foreign;
    foreign.hWnd = other.hwnd();
    foreign.uID = 1;
    foreign.uFlags = NIF_TIP;
    std::strcpy(foreign.szTip, "another program");
    ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &foreign));

    OwnerWindow owner;
    Events events;
    auto icon = newIcon(events);
    // The interval and tracking are set before Create; the tracking timer then runs from Create
    // on.
    icon->IconMovementTrackInterval(100);
    icon->TrackIconMovement(true);
    icon->Create(owner.hwnd(), 0, "mine");
    ASSERT_TRUE(icon->TrackTimerOn());

    const RECT bar = shell::Taskbar::toolbarRect();
    const RECT second = shell::Taskbar::toolRect(1);
    // The expected point is the middle of the tool's rectangle offset by the toolbar's origin. For
    // example, a toolbar at left 100 and a tool spanning 24 to 48 give x 136.
    const std::string at1 = "moved " + std::to_string(bar.left + (second.left + second.right) / 2) + ","
                            + std::to_string(bar.top + (second.top + second.bottom) / 2);
    ASSERT_TRUE(testsupport::waitUntil([&] { return events.count("moved") == 1; }));
    EXPECT_EQ(events.log.back(), at1);
    // Ten more ticks with the icon in place raise nothing.
    const qint64 until = forms::TimeSource::nowMs() + 1000;
    testsupport::waitUntil([&] { return forms::TimeSource::nowMs() > until; });
    EXPECT_EQ(events.count("moved"), 1);
    // The control's own tip is back after the lookup.
    EXPECT_EQ(TrayTest::icon(owner.hwnd(), kId)->tip, "mine") << "the marker tip is put back";

    // Removing the foreign icon moves ours to the first slot, which raises a second moved event at
    // the new middle.
    ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &foreign));
    const RECT first = shell::Taskbar::toolRect(0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return events.count("moved") == 2; }));
    EXPECT_EQ(events.log.back(), "moved " + std::to_string(bar.left + (first.left + first.right) / 2) + ","
                                     + std::to_string(bar.top + (first.top + first.bottom) / 2));

    // Stopping tracking frees its timer and detaches WM_TIMER from the owner.
    icon->TrackIconMovement(false);
    EXPECT_FALSE(icon->TrackTimerOn());
    EXPECT_EQ(MSubclass::GetMsgClientCount(owner.hwnd(), WM_TIMER), 0);
}

TEST(TrayIconClass, TrackIntervalBelowOneIsStoredAsOne)
{
    Events events;
    auto icon = newIcon(events);
    // Any interval below 1, including 0 and negatives, is stored as 1; larger values are kept.
    for (const auto& [given, stored] : std::vector<std::pair<LONG, LONG>>{{0, 1}, {-5, 1}, {1, 1}, {750, 750}}) {
        icon->IconMovementTrackInterval(given);
        EXPECT_EQ(icon->IconMovementTrackInterval(), stored) << given;
    }
}

TEST(TrayIconClass, IconRectIsFoundAndLeavesTheTipAsItWas)
{
    OwnerWindow owner;
    Events events;
    auto icon = newIcon(events);
    icon->Create(owner.hwnd(), 0, "Haulwise");
    LONG left = 0, right = 0, top = 0, bottom = 0;
    // The arguments are in the order left, right, top, bottom.
    icon->GetIconRect(left, right, top, bottom);
    EXPECT_LT(top, bottom);
    EXPECT_LT(left, right);
    const RECT bar = shell::Taskbar::toolbarRect();
    EXPECT_GE(left, bar.left);
    EXPECT_EQ(icon->ToolTip(), "Haulwise");
    EXPECT_EQ(TrayTest::icon(owner.hwnd(), kId)->tip, "Haulwise");
    LONG x = -1, y = -1;
    icon->GetIconMiddle(x, y);
    // The middle uses integer halves of the rectangle returned above.
    EXPECT_EQ(x, (left + right) / 2);
    EXPECT_EQ(y, (top + bottom) / 2);
    EXPECT_EQ(icon->SysTrayHWnd(), shell::Taskbar::toolbar());
}

TEST(TrayIconClass, CreateWithoutOwnerAddsNoIconAndFailsWithInvalidWindow)
{
    Events events;
    auto icon = newIcon(events);
    const int before = TrayTest::iconCount();
    // If Create throws nothing, number stays 0 and the check below fails.
    HRESULT number = 0;
    try {
        icon->Create(0, 0, "tip");
    } catch (const RaisedError& e) {
        number = e.number();
    }
    // Create raises a RaisedError for a missing owner, registers no icon and leaves OwnerHwnd at
    // 0.
    EXPECT_EQ(number, HRESULT(0x8004331B));
    EXPECT_EQ(TrayTest::iconCount(), before);
    EXPECT_EQ(icon->OwnerHwnd(), 0);
}

TEST(TrayIconClass, AnotherTimerOfTheOwnerReachesItsOwnProcedureOnce)
{
    OwnerWindow owner;
    Events events;
    auto icon = newIcon(events);
    icon->Create(owner.hwnd(), 0, "tip");
    icon->BalloonTipShow(1, "p", "t", 60000); // WM_TIMER is attached now
    ASSERT_EQ(MSubclass::GetMsgClientCount(owner.hwnd(), WM_TIMER), 1);
    owner.clear();
    // A WM_TIMER with another id, 5, is passed to the owner's own procedure exactly once and
    // leaves the balloon timer running.
    SendMessageA(owner.hwnd(), WM_TIMER, 5, 0);
    ASSERT_EQ(owner.received(WM_TIMER).size(), 1u);
    EXPECT_EQ(owner.received(WM_TIMER)[0].wParam, 5u);
    EXPECT_TRUE(icon->BalloonTimerOn());
}

TEST(TrayIconClass, VisibleTipAndImageChangesReachTheShownIcon)
{
    OwnerWindow owner;
    Events events;
    auto icon = newIcon(events);
    const HICON red = makeIcon(qRgb(255, 0, 0));
    const HICON green = makeIcon(qRgb(0, 255, 0));
    icon->Create(owner.hwnd(), red, "tip");
    // A hidden icon stays registered but without an image.
    icon->Visible(false);
    EXPECT_EQ(TrayTest::icon(owner.hwnd(), kId)->icon, 0u) << "hidden: in place without an image";
    icon->IconHandle(green); // stored, not shown while hidden
    EXPECT_EQ(TrayTest::icon(owner.hwnd(), kId)->icon, 0u);
    icon->Visible(true);
    EXPECT_EQ(TrayTest::icon(owner.hwnd(), kId)->icon, green);
    icon->ToolTip("new tip");
    EXPECT_EQ(TrayTest::icon(owner.hwnd(), kId)->tip, "new tip");
}

TEST(TrayIconClass, RemoveUndoesEverythingCreateDid)
{
    // These baselines are taken before the owner exists, so the properties and timers Create adds
    // must all be gone after Remove.
    const std::size_t props = win::propertyCount();
    const std::size_t timers = win::timerCount();
    OwnerWindow owner;
    const LONG_PTR own = GetWindowLongPtrA(owner.hwnd(), GWLP_WNDPROC);
    Events events;
    auto icon = newIcon(events);
    icon->TrackIconMovement(true);
    icon->Create(owner.hwnd(), 0, "tip");
    icon->BalloonTipShow(1, "p", "t", 60000);
    const int withIcon = TrayTest::iconCount();

    icon->Remove();
    EXPECT_EQ(TrayTest::iconCount(), withIcon - 1);
    EXPECT_FALSE(TrayTest::icon(owner.hwnd(), kId));
    EXPECT_EQ(win::propertyCount(), props);
    EXPECT_EQ(win::timerCount(), timers);
    // Remove puts the owner's original window procedure back.
    EXPECT_EQ(GetWindowLongPtrA(owner.hwnd(), GWLP_WNDPROC), own);
    EXPECT_EQ(icon->ToolTip(), "");
    // A second Remove finds nothing to undo.
    icon->Remove(); // nothing left to do

    // Made again, and gone when the object goes.
    icon->Create(owner.hwnd(), 0, "again");
    EXPECT_TRUE(TrayTest::icon(owner.hwnd(), kId));
    // Releasing the object removes its icon and the window properties it added.
    icon.reset();
    EXPECT_FALSE(TrayTest::icon(owner.hwnd(), kId));
    EXPECT_EQ(win::propertyCount(), props);
}

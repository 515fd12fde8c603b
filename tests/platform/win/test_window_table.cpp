// The window table of one process: procedures, messages, properties, timers, look-ups.
#include "platform/win/CommCtrl.h"
#include "platform/win/RuntimeFolder.h"
#include "platform/win/ToolTipWindow.h"
#include "platform/win/WinUser.h"
#include "platform/win/WindowTable.h"
#include "tests/support/ScopedTimeSpeed.h"
#include "tests/support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace win32;
using testsupport::waitUntil;

namespace {

// Entries of the form "class:what", in the order the procedures saw them; cleared by SetUp and
// again inside tests.
std::vector<std::string> g_log;

// Prefixes each entry with the window's class name, which tells parents and children apart.
void log(HWND hwnd, const std::string& what)
{
    char cls[64] = {};
    GetClassNameA(hwnd, cls, sizeof cls);
    g_log.push_back(std::string(cls) + ":" + what);
}

// WM_USER+50 is answered with 7; every other message goes on to the default procedure after
// logging.
LRESULT loggingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CREATE: log(hwnd, "create"); break;
    // Logs whether the window still counts as a window while its WM_DESTROY runs.
    case WM_DESTROY: log(hwnd, IsWindow(hwnd) ? "destroy" : "destroy-of-no-window"); break;
    case WM_NCDESTROY: log(hwnd, "ncdestroy"); break;
    case WM_TIMER: log(hwnd, "timer" + std::to_string(wParam)); break;
    default:
        // Messages from WM_USER upward, registered ones included, are logged as their offset from
        // WM_USER and their wParam; for example, WM_USER+2 with wParam 1 becomes "user2/1".
        if (msg >= WM_USER)
            log(hwnd, "user" + std::to_string(msg - WM_USER) + "/" + std::to_string(wParam));
        break;
    }
    if (msg == WM_USER + 50)
        return 7;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// The procedure replaced by the latest hook, the one hookProc passes messages on to.
WNDPROC g_previous = nullptr;

// Logs "hook" ahead of whatever the procedure below logs; WM_USER+1 stops here with 99.
LRESULT hookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER || msg >= WM_USER)
        log(hwnd, "hook");
    if (msg == WM_USER + 1)
        return 99; // swallowed
    return CallWindowProcA(g_previous, hwnd, msg, wParam, lParam);
}

// Answering -1 to WM_CREATE refuses the window.
LRESULT refusingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE)
        return -1;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class Windows : public ::testing::Test
{
protected:
    // Registered once for the whole suite, since every test shares these classes.
    static void SetUpTestSuite()
    {
        // Two classes with the same procedure, so log entries show which window a message went to.
        for (const char* name : {"Logged", "LoggedChild"}) {
            WNDCLASSA cls;
            cls.lpfnWndProc = loggingProc;
            cls.lpszClassName = name;
            ASSERT_NE(RegisterClassA(&cls), 0);
        }
        WNDCLASSA refusing;
        refusing.lpfnWndProc = refusingProc;
        refusing.lpszClassName = "Refusing";
        ASSERT_NE(RegisterClassA(&refusing), 0);
    }

    // Counts windows, properties and timers before the test. TearDown expects the same numbers
    // again, so each test must destroy whatever it makes.
    void SetUp() override
    {
        g_log.clear();
        m_windows = win::liveWindowCount();
        m_props = win::propertyCount();
        m_timers = win::timerCount();
    }

    void TearDown() override
    {
        EXPECT_EQ(win::liveWindowCount(), m_windows);
        EXPECT_EQ(win::propertyCount(), m_props);
        EXPECT_EQ(win::timerCount(), m_timers);
    }

    // Every window made here sits at (10, 20) with a size of 300 by 200, so its rectangle reads
    // left 10, top 20, right 310 and bottom 220.
    static HWND make(const char* cls, HWND parent = 0, DWORD style = 0, const char* title = "")
    {
        return CreateWindowExA(0, cls, title, style, 10, 20, 300, 200, parent, 0, 0, nullptr);
    }

    std::size_t m_windows = 0;
    std::size_t m_props = 0;
    std::size_t m_timers = 0;
};

} // namespace

TEST_F(Windows, ReplacedProcedureSeesMessagesFirstAndCanPassThemOn)
{
    const HWND hwnd = make("Logged");
    ASSERT_GT(hwnd, 0);
    // Handles stay below 2^31, so they fit a 32-bit signed value.
    EXPECT_LT(std::int64_t(hwnd), std::int64_t(1) << 31);
    EXPECT_EQ(g_log, std::vector<std::string>{"Logged:create"});

    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hookProc)));
    // The replaced procedure comes back, ready to chain to.
    EXPECT_EQ(g_previous, loggingProc);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(hookProc));

    g_log.clear();
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 50, 3, 0), 7);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 4, 0), 99);
    // WM_USER+50 is logged by the hook and then by loggingProc; WM_USER+1 is logged only by the
    // hook, which swallows it.
    EXPECT_EQ(g_log, (std::vector<std::string>{"Logged:hook", "Logged:user50/3", "Logged:hook"}));

    // Putting the old procedure back ends the hook.
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
    g_log.clear();
    SendMessageA(hwnd, WM_USER + 1, 5, 0);
    // With the old procedure back, the message reaches loggingProc alone.
    EXPECT_EQ(g_log, std::vector<std::string>{"Logged:user1/5"});

    // Nothing is changed on a window that does not exist, nor by a null procedure.
    EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, 0), 0);
    EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(loggingProc));
    // Calling a null procedure does nothing and answers 0.
    EXPECT_EQ(CallWindowProcA(nullptr, hwnd, WM_USER + 50, 0, 0), 0);
    DestroyWindow(hwnd);
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hookProc)), 0);
    // A destroyed window's handle is refused with ERROR_INVALID_WINDOW_HANDLE, and messages sent
    // to it answer 0.
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 50, 0, 0), 0);
}

TEST_F(Windows, DestroyRunsDestroyThenChildrenThenNcDestroyAndLeavesNothing)
{
    const HWND parent = make("Logged");
    const HWND child = make("LoggedChild", parent, DWORD(WS_CHILD));
    // Without WS_CHILD the parent argument makes an owner, yet the owned window is still destroyed
    // with it.
    const HWND owned = make("LoggedChild", parent); // owned, not a child
    ASSERT_TRUE(child && owned);
    EXPECT_EQ(GetParent(child), parent);
    SetPropA(parent, "p", reinterpret_cast<HANDLE>(1));
    SetPropA(child, "q", reinterpret_cast<HANDLE>(2));
    // The pending timer and both properties must go with the windows, or TearDown's counts differ.
    SetTimer(child, 5, 100000, nullptr);
    EXPECT_EQ(win::timerCount(), m_timers + 1);

    g_log.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    // WM_DESTROY reaches the parent first, then each other window gets both of its messages, and
    // the parent's WM_NCDESTROY comes last. Every entry reads "destroy", so each window still
    // counts as a window during its WM_DESTROY.
    EXPECT_EQ(g_log, (std::vector<std::string>{"Logged:destroy", "LoggedChild:destroy", "LoggedChild:ncdestroy",
                                               "LoggedChild:destroy", "LoggedChild:ncdestroy", "Logged:ncdestroy"}));
    for (HWND h : {parent, child, owned})
        EXPECT_FALSE(IsWindow(h));
    // Destroying a second time fails, and properties of the gone window read as null.
    EXPECT_FALSE(DestroyWindow(parent));
    EXPECT_EQ(GetPropA(parent, "p"), nullptr);
}

TEST_F(Windows, CreationRefusedByTheProcedureGivesNoWindow)
{
    // A procedure that answers -1 to WM_CREATE makes CreateWindowExA return 0.
    EXPECT_EQ(make("Refusing"), 0);
    EXPECT_EQ(CreateWindowExA(0, "Logged", "", 0, 0, 0, 0, 0, 0x7FFFFFF0, 0, 0, nullptr), 0); // no such parent
    // An empty class name matches no class.
    EXPECT_EQ(CreateWindowExA(0, "", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr), 0);
}

TEST_F(Windows, PropertiesAreNamedWithoutRegardToCaseAndRemovedWithTheirValue)
{
    const HWND hwnd = make("Logged");
    EXPECT_TRUE(SetPropA(hwnd, "1234#1025C", reinterpret_cast<HANDLE>(3)));
    // "c1234" and "C1234" are one property: setting the second replaces the first one's value, so
    // only two properties were added.
    EXPECT_TRUE(SetPropA(hwnd, "c1234", reinterpret_cast<HANDLE>(1)));
    EXPECT_EQ(GetPropA(hwnd, "C1234"), reinterpret_cast<HANDLE>(1));
    EXPECT_TRUE(SetPropA(hwnd, "C1234", reinterpret_cast<HANDLE>(2)));
    EXPECT_EQ(win::propertyCount(), m_props + 2);
    // Removing returns the value the property held, and a second removal finds nothing.
    EXPECT_EQ(RemovePropA(hwnd, "c1234"), reinterpret_cast<HANDLE>(2));
    EXPECT_EQ(RemovePropA(hwnd, "c1234"), nullptr);
    EXPECT_EQ(GetPropA(hwnd, "missing"), nullptr);
    // An empty name or a null window is refused.
    EXPECT_FALSE(SetPropA(hwnd, "", reinterpret_cast<HANDLE>(1)));
    EXPECT_FALSE(SetPropA(0, "x", reinterpret_cast<HANDLE>(1)));
    // A pointer-sized value survives whole.
    const auto big = reinterpret_cast<HANDLE>(std::uintptr_t(0x123456789ABCull));
    SetPropA(hwnd, "ptr", big);
    // 0x123456789ABC needs more than 32 bits, so the value is kept at full pointer width; "PTR"
    // finds it despite the case.
    EXPECT_EQ(GetPropA(hwnd, "PTR"), big);
    // The properties still set go with the window, so the count is back when TearDown checks it.
    DestroyWindow(hwnd);
}

TEST_F(Windows, TimersTickThroughTheCurrentProcedureOnTheProgramClock)
{
    // Program time runs 1000 times faster, so the 60000 ms interval takes about 60 ms of real
    // time.
    forms::ScopedTimeSpeed fast(1000.0);
    const HWND hwnd = make("Logged");
    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hookProc)));

    // A minute of program time passes in well under a real second.
    g_log.clear();
    EXPECT_EQ(SetTimer(hwnd, 998, 60000, nullptr), 998u);
    QElapsedTimer real;
    real.start();
    // The hook logs first, then loggingProc logs the timer id; the real-time bound shows the
    // interval ran on program time.
    ASSERT_TRUE(waitUntil([] { return g_log.size() >= 2; }));
    EXPECT_LT(real.elapsed(), 15000);
    EXPECT_EQ(g_log[0], "Logged:hook");
    EXPECT_EQ(g_log[1], "Logged:timer998");

    EXPECT_TRUE(KillTimer(hwnd, 998));
    // Killing the same timer a second time fails with ERROR_TIMER_NOT_FOUND.
    EXPECT_FALSE(KillTimer(hwnd, 998));
    EXPECT_EQ(GetLastError(), ERROR_TIMER_NOT_FOUND);
    g_log.clear();
    // Handles anything already queued, then spends 200 ms of real time, which is 200 s of program
    // time, to show that no tick comes after the kill.
    QCoreApplication::processEvents();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(g_log.empty());

    // A timer on a window that does not exist, or one with id 0 on a real window, is refused with
    // 0.
    EXPECT_EQ(SetTimer(0x7FFFFFF0, 1, 10, nullptr), 0u);
    EXPECT_EQ(SetTimer(hwnd, 0, 10, nullptr), 0u);
    // Left running: DestroyWindow must remove it, or TearDown's timer count differs.
    SetTimer(hwnd, 999, 60000, nullptr);
    DestroyWindow(hwnd); // its timers go with it
}

namespace {

// Ids passed to timerProc, in tick order.
std::vector<UINT_PTR> g_timerProcCalls;

// The callback of a timer without a window; it records the id it was called with.
void timerProc(HWND, UINT msg, UINT_PTR id, DWORD)
{
    if (msg == WM_TIMER)
        g_timerProcCalls.push_back(id);
}

// Destroys its own window from inside the first tick.
LRESULT destroyOnTimerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_TIMER) {
        g_log.push_back("tick");
        DestroyWindow(hwnd); // as a tip that times out does
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

} // namespace

TEST_F(Windows, TimerCallbackAndDestroyFromInsideATick)
{
    // At 100 times speed the 1000 ms timer ticks after about 10 ms of real time.
    forms::ScopedTimeSpeed fast(100.0);
    g_timerProcCalls.clear();
    // With no window, id 0 lets SetTimer choose the id. It comes back non-zero and is the one
    // passed to timerProc.
    const UINT_PTR id = SetTimer(0, 0, 1000, timerProc);
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitUntil([] { return !g_timerProcCalls.empty(); }));
    EXPECT_EQ(g_timerProcCalls.front(), id);
    EXPECT_TRUE(KillTimer(0, id));

    WNDCLASSA cls;
    cls.lpfnWndProc = destroyOnTimerProc;
    cls.lpszClassName = "SelfDestroying";
    RegisterClassA(&cls);
    const HWND hwnd = make("SelfDestroying");
    SetTimer(hwnd, 1, 500, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(hwnd); }));
    // A few more turns of the event loop show that no second tick reaches the destroyed window.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    EXPECT_EQ(g_log, std::vector<std::string>{"tick"});
}

TEST_F(Windows, PostedMessagesArriveLaterThroughTheThenCurrentProcedure)
{
    const HWND hwnd = make("Logged");
    const HWND gone = make("Logged");
    g_log.clear();
    // Posting only queues the message; nothing is logged until the event loop runs.
    EXPECT_TRUE(PostMessageA(hwnd, WM_USER + 2, 1, 0));
    EXPECT_TRUE(PostMessageA(gone, WM_USER + 2, 2, 0));
    EXPECT_TRUE(g_log.empty()); // not yet
    // Installed after posting: delivery goes through the procedure that is current at that time,
    // so the hook sees the message.
    g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hookProc)));
    // The message queued for gone is dropped along with it, so only hwnd's arrives.
    DestroyWindow(gone);
    g_log.clear();
    ASSERT_TRUE(waitUntil([] { return g_log.size() >= 2; }));
    // One more turn of the loop lets any further queued message show up before the log is
    // compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(g_log, (std::vector<std::string>{"Logged:hook", "Logged:user2/1"}));
    // Posting to a destroyed window fails.
    EXPECT_FALSE(PostMessageA(gone, WM_USER, 0, 0));

    // A broadcast reaches top-level windows, not children.
    const HWND child = make("LoggedChild", hwnd, DWORD(WS_CHILD));
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
    g_log.clear();
    // Registered messages are at least 0xC000, above WM_USER, so loggingProc logs them as
    // "user<offset>/0".
    const UINT broadcast = RegisterWindowMessageA("HaulwiseTestBroadcast");
    EXPECT_TRUE(PostMessageA(HWND_BROADCAST, broadcast, 0, 0));
    ASSERT_TRUE(waitUntil([] { return !g_log.empty(); }));
    QCoreApplication::processEvents();
    const std::string expected = "Logged:user" + std::to_string(broadcast - WM_USER) + "/0";
    // There is exactly one entry for hwnd, and "LoggedChild" never appears, so the child got
    // nothing.
    EXPECT_EQ(std::count(g_log.begin(), g_log.end(), expected), 1);
    EXPECT_EQ(std::count_if(g_log.begin(), g_log.end(), [](const std::string& s) { return s.rfind("LoggedChild", 0) == 0; }), 0);
    (void)child;
    DestroyWindow(hwnd);
}

TEST_F(Windows, TaskbarModelIsFoundByClassAndAnswersForItsOwnProcess)
{
    const HWND tray = make("Shell_TrayWnd");
    const HWND other = make("Logged", tray, DWORD(WS_CHILD));
    const HWND notify = make("TrayNotifyWnd", tray, DWORD(WS_CHILD));
    const HWND pager = make("SysPager", notify, DWORD(WS_CHILD));
    const HWND toolbar = make("ToolbarWindow32", pager, DWORD(WS_CHILD), "Notification Area");
    const HWND tips = make("tooltips_class32");
    // setWindowProcessId makes these windows report process 4242 and thread 4243, as if another
    // process owned them.
    for (HWND h : {tray, notify, pager, toolbar, tips})
        ASSERT_TRUE(win::setWindowProcessId(h, 4242, 4243));

    EXPECT_EQ(FindWindowA("Shell_TrayWnd", nullptr), tray);
    EXPECT_EQ(FindWindowA("shell_traywnd", nullptr), 0); // class names are exact
    EXPECT_EQ(FindWindowExA(tray, 0, "TrayNotifyWnd", nullptr), notify);
    // Without a class or title, children come in creation order: other, then notify.
    EXPECT_EQ(FindWindowExA(tray, 0, nullptr, nullptr), other);
    EXPECT_EQ(FindWindowExA(tray, other, nullptr, nullptr), notify);
    // A title alone finds the toolbar among pager's children.
    EXPECT_EQ(FindWindowExA(pager, 0, nullptr, "Notification Area"), toolbar);
    EXPECT_EQ(FindWindowA("ToolbarWindow32", nullptr), 0); // not top-level
    // HWND_MESSAGE windows stay out of FindWindowA, but are found when HWND_MESSAGE is given as
    // the parent.
    const HWND hidden = CreateWindowExA(0, "Logged", "", 0, 0, 0, 0, 0, HWND_MESSAGE, 0, 0, nullptr);
    EXPECT_EQ(FindWindowA("Logged", nullptr), 0);
    EXPECT_EQ(FindWindowExA(HWND_MESSAGE, 0, "Logged", nullptr), hidden);
    DestroyWindow(hidden);

    EXPECT_EQ(GetWindow(tray, GW_CHILD), other);
    EXPECT_EQ(GetWindow(other, GW_HWNDNEXT), notify);
    // notify is tray's last child, so there is no next window.
    EXPECT_EQ(GetWindow(notify, GW_HWNDNEXT), 0);
    EXPECT_EQ(GetWindow(pager, GW_CHILD), toolbar);

    DWORD pid = 0;
    // The thread id is the return value, and the process id goes through the pointer.
    EXPECT_EQ(GetWindowThreadProcessId(notify, &pid), 4243u);
    EXPECT_EQ(pid, 4242u);
    GetWindowThreadProcessId(other, &pid);
    // Windows that were not overridden report this process.
    EXPECT_EQ(pid, GetCurrentProcessId());
    EXPECT_EQ(GetCurrentProcessId(), DWORD(::getpid()));

    // Top-level windows, most recent first; the callback may stop the walk.
    std::vector<HWND> seen;
    EnumWindows(
        [](HWND h, LPARAM list) {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
            return TRUE;
        },
        LPARAM(&seen));
    const auto at = [&](HWND h) { return std::find(seen.begin(), seen.end(), h) - seen.begin(); };
    // tips was made after tray, so it comes first; notify, being a child, is not listed at all.
    EXPECT_LT(at(tips), at(tray));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), notify), 0);
    int calls = 0;
    // The callback returns FALSE on its first call, since ++calls < 1 is false, so the walk stops
    // after one window.
    EnumWindows([](HWND, LPARAM n) { return ++*reinterpret_cast<int*>(n) < 1 ? TRUE : FALSE; }, LPARAM(&calls));
    EXPECT_EQ(calls, 1);

    RECT r;
    EXPECT_TRUE(GetWindowRect(toolbar, &r));
    // The toolbar's rectangle is the one it was created with, (10, 20) and 300 by 200, with no
    // offset from its parents.
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 220);
    // MoveWindow to (1000, 740) with a size of 120 by 30 gives right 1120; the client rectangle
    // starts at 0, so it reads 120 by 30.
    EXPECT_TRUE(MoveWindow(toolbar, 1000, 740, 120, 30, TRUE));
    GetWindowRect(toolbar, &r);
    EXPECT_EQ(r.left, 1000);
    EXPECT_EQ(r.right, 1120);
    GetClientRect(toolbar, &r);
    EXPECT_EQ(r.right, 120);
    EXPECT_EQ(r.bottom, 30);

    DestroyWindow(tray);
    DestroyWindow(tips);
    // Destroying tray took its descendants, the toolbar among them.
    EXPECT_FALSE(IsWindow(toolbar));
}

TEST_F(Windows, TextAndClassNamesAreCutToTheBuffer)
{
    const HWND hwnd = make("Logged", 0, 0, "first");
    char buffer[8];
    // A buffer of 8 holds at most 7 characters and the terminator.
    EXPECT_EQ(GetWindowTextA(hwnd, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "first");
    EXPECT_TRUE(SetWindowTextA(hwnd, "a longer text"));
    EXPECT_EQ(GetWindowTextLengthA(hwnd), 13);
    // "a longer text" is 13 characters long, and 7 of them come back as "a longe".
    EXPECT_EQ(GetWindowTextA(hwnd, buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "a longe");
    // A class buffer of 4 gives 3 characters, "Log".
    EXPECT_EQ(GetClassNameA(hwnd, buffer, 4), 3);
    EXPECT_STREQ(buffer, "Log");
    // A handle that is no window gives 0.
    EXPECT_EQ(GetClassNameA(0x7FFFFFF0, buffer, sizeof buffer), 0);

    // The default procedure closes a window by destroying it.
    SendMessageA(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(Windows, RegisteredMessagesAreStableByNameWithoutRegardToCase)
{
    const UINT a = RegisterWindowMessageA("TaskbarCreated");
    // Registered messages lie between 0xC000 and 0xFFFF.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessageA("TASKBARCREATED"), a);
    EXPECT_NE(RegisterWindowMessageA("SomethingElse"), a);
    // An empty name, or one with a line break, is refused with 0.
    EXPECT_EQ(RegisterWindowMessageA(""), 0u);
    EXPECT_EQ(RegisterWindowMessageA("two\nlines"), 0u);
}

TEST_F(Windows, ManyCyclesLeaveNothingBehind)
{
    // 2000 cycles of create, hook, property, timer and destroy; any window, property or timer left
    // behind shows in TearDown's counts.
    for (int i = 0; i < 2000; ++i) {
        const HWND hwnd = make("Logged");
        g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(hookProc)));
        // The property is named after the handle's number and holds the replaced procedure.
        SetPropA(hwnd, std::to_string(hwnd).c_str(), reinterpret_cast<HANDLE>(g_previous));
        SetTimer(hwnd, 1, 1000, nullptr);
        ASSERT_TRUE(DestroyWindow(hwnd));
    }
    // The counters are checked when the test ends.
}

TEST_F(Windows, TooltipKeepsItsToolsWithoutAScreen)
{
    // No widget backs this tip, as toolTipWidget returns null below, yet its tools, text and
    // visibility are kept.
    const HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, TTS_ALWAYSTIP, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_TRUE(tip);
    TOOLINFOA ti;
    ti.uFlags = TTF_IDISHWND | TTF_TRACK;
    ti.lpszText = const_cast<char*>("no screen");
    SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&ti));
    SendMessageA(tip, TTM_TRACKACTIVATE, TRUE, LPARAM(&ti));
    win::ToolTipView view;
    ASSERT_TRUE(win::describeToolTip(tip, &view));
    EXPECT_TRUE(view.shown);
    EXPECT_EQ(view.text, "no screen");
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(win::toolTipWidget(tip), nullptr);
    SendMessageA(tip, TTM_TRACKACTIVATE, FALSE, LPARAM(&ti));
    EXPECT_FALSE(IsWindowVisible(tip));
    const HWND plain = make("Logged");
    // describeToolTip refuses a window that is not a tooltip.
    EXPECT_FALSE(win::describeToolTip(plain, &view));
    DestroyWindow(plain);
    DestroyWindow(tip);
}

TEST(RuntimeFolder, OnlyAPrivateFolderOfOurOwnIsUsed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Saved here and put back at the end, so the rest of the run sees the variable unchanged.
    const QByteArray saved = qgetenv("HAULWISE_RUNTIME_DIR");
    // Points the variable at path and asks which folder would be used; an empty string means the
    // folder was refused.
    const auto use = [](const QString& path) {
        qputenv("HAULWISE_RUNTIME_DIR", QFile::encodeName(path));
        return win::runtimeFolder();
    };

    const QString fresh = dir.filePath("fresh");
    // A folder that does not exist yet is made, closed to group and others.
    EXPECT_EQ(use(fresh), fresh);
    EXPECT_EQ(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);

    const QString open = dir.filePath("open");
    ASSERT_TRUE(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    // 0755 lets others read and enter, so the folder is refused.
    EXPECT_EQ(use(open), QString()); // others may look in

    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(fresh, link));
    // A symbolic link is refused even when it leads to a good folder.
    EXPECT_EQ(use(link), QString()); // not a folder itself
    EXPECT_EQ(use(QStringLiteral("relative/path")), QString());
    // A trailing slash is dropped from the answer.
    EXPECT_EQ(use(fresh + "/"), fresh);

    // Why a folder is refused, and which one, for the message that says so.
    const struct
    {
        QString path;
        win::RuntimeFolderProblem problem;
    } reasons[] = {
        {fresh, win::RuntimeFolderProblem::None},
        {open, win::RuntimeFolderProblem::OpenToOthers},
        {link, win::RuntimeFolderProblem::NotAFolder},
        {QStringLiteral("relative/path"), win::RuntimeFolderProblem::NotAbsolute},
        {dir.filePath("missing/child"), win::RuntimeFolderProblem::CannotMake},
    };
    // checkRuntimeFolder reports the path as given together with the reason; a folder under a
    // missing parent cannot be made.
    for (const auto& r : reasons) {
        qputenv("HAULWISE_RUNTIME_DIR", QFile::encodeName(r.path));
        const win::RuntimeFolderCheck check = win::checkRuntimeFolder();
        EXPECT_EQ(check.path, r.path);
        EXPECT_EQ(check.problem, r.problem) << r.path.toStdString();
    }
    // Only root can give a folder to another owner, and such a folder must then be refused as
    // OtherOwner.
    if (::geteuid() == 0) {
        const QString foreign = dir.filePath("foreign");
        ASSERT_TRUE(QDir().mkdir(foreign));
        ::chmod(QFile::encodeName(foreign).constData(), 0700);
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        qputenv("HAULWISE_RUNTIME_DIR", QFile::encodeName(foreign));
        EXPECT_EQ(win::checkRuntimeFolder().problem, win::RuntimeFolderProblem::OtherOwner);
    }

    qputenv("HAULWISE_RUNTIME_DIR", saved);
    // An empty saved value is treated as unset, so the variable is removed rather than left empty.
    if (saved.isEmpty())
        qunsetenv("HAULWISE_RUNTIME_DIR");
}

// The wheel hook: WM_MOUSEWHEEL through the main window's procedure chain
// scrolls the grid one line while it is the active control, and every message
// still reaches the procedure the hook replaced.
#include "downloadlist/modDownSession.h"
#include "mainwindow/DownloadGrid.h"
#include "mainwindow/modHook.h"
#include "platform/win/WinUser.h"
#include "tests/support/ScriptedMsgBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <vector>

using namespace win32;

namespace {

struct Seen
{
    UINT msg;
    WPARAM wParam;
};
std::vector<Seen> g_seen;

// Stands in for the procedure the hook replaces: it records every message it receives, so tests
// can prove each one was forwarded. It answers WM_USER + 1 with 4711 so a hooked window can be
// shown to return this procedure's own result.
LRESULT previousProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    g_seen.push_back({msg, wParam});
    if (msg == WM_USER + 1)
        return 4711;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Puts the delta in the high word and leaves the low key-state word zero. Casting through int16_t
// and then WORD keeps the two's-complement bits, so -120 becomes 0xFF88 and then wParam
// 0xFF880000.
WPARAM wheel(int delta)
{
    return (WPARAM(WORD(std::int16_t(delta))) << 16);
}

// Counts only wheel messages, because creating the window also sends other messages through
// previousProc.
int wheelsSeen()
{
    int n = 0;
    for (const Seen& s : g_seen)
        n += s.msg == WM_MOUSEWHEEL;
    return n;
}

// Pairs a raw window, whose class procedure is previousProc, with a Qt window holding a link box
// and a grid of 100 links under one site. The wheel target is the grid, and the grid starts with
// link 40 at the top, so there is room to scroll either way.
class WheelHook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // g_seen is shared by every test, so it is emptied before the window is created.
        g_seen.clear();
        WNDCLASSA cls;
        cls.lpfnWndProc = previousProc;
        cls.lpszClassName = "GridWheelTestMain";
        RegisterClassA(&cls);
        hwnd = CreateWindowExA(0, "GridWheelTestMain", "main", 0, 0, 0, 800, 400, 0, 0, 0, nullptr);
        ASSERT_GT(hwnd, 0);

        auto* layout = new QVBoxLayout(&window);
        grid = new DownloadGrid;
        linkBox = new QLineEdit;
        layout->addWidget(linkBox);
        layout->addWidget(grid);
        window.resize(800, 300);
        // Must succeed before any links are added.
        ASSERT_TRUE(grid->FormatDownloadGrid(true));
        for (int i = 0; i < 100; ++i)
            modDownSession::AddLink(QStringLiteral("http://rapidshare.com/files/%1/a.zip").arg(i), 1);
        // Link rows are children of the site row, so they only become visible rows once it is
        // expanded.
        grid->expand(grid->gridModel()->siteIndex(0));
        window.show();
        grid->scrollTo(grid->gridModel()->linkIndex(0, 40), QAbstractItemView::PositionAtTop);
        grid->setFocus();
        // TearDown sets the target back to null, so the target never outlives this grid.
        modHook::SetWheelTarget(grid);
    }

    void TearDown() override
    {
        // Order matters here. The target is cleared before the grid members are destroyed, and the
        // hook is removed before DestroyWindow so that the window gets its previous procedure
        // back.
        modHook::SetWheelTarget(nullptr);
        modHook::HookWindow(hwnd, false);
        DestroyWindow(hwnd);
    }

    // This is the row number within the site, not a screen position.
    int firstRow() const { return grid->FirstVisibleRow().row(); }

    forms::ScriptedMsgBox boxes;
    HWND hwnd = 0;
    QWidget window;
    DownloadGrid* grid = nullptr;
    QLineEdit* linkBox = nullptr;
};

TEST_F(WheelHook, OneLinePerTurnAndThePreviousProcedureSeesEveryMessage)
{
    modHook::HookWindow(hwnd, true);
    // Hooking replaces the window's procedure with modHook::WindowProc and keeps the replaced
    // procedure so it can forward messages to it.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)), &modHook::WindowProc);
    EXPECT_EQ(modHook::OldWindowProc(), &previousProc);

    struct Turn
    {
        int delta;
        int rowsMoved; // + : later rows come into view
    };
    // Only the sign of the delta matters, and a turn moves exactly one line. For example, -480
    // (four notches) still moves +1, and 0 is treated like a positive delta and moves -1.
    const Turn turns[] = {
        {-120, +1}, // towards the user
        {-480, +1}, // however far
        {-1, +1},
        {120, -1},
        {600, -1},
        {0, -1}, // no distance counts as away from the user
    };
    for (const Turn& t : turns) {
        const int before = firstRow();
        const std::size_t seen = g_seen.size();
        // SendMessageA returns only after the procedure chain has run, so the scroll and the
        // record can be checked straight away.
        SendMessageA(hwnd, WM_MOUSEWHEEL, wheel(t.delta), 0);
        EXPECT_EQ(firstRow() - before, t.rowsMoved) << t.delta;
        // There must be exactly one new record per turn: the hook forwards each wheel message
        // once, and its wParam must be untouched.
        ASSERT_EQ(g_seen.size(), seen + 1) << t.delta;
        EXPECT_EQ(g_seen.back().msg, WM_MOUSEWHEEL);
        EXPECT_EQ(g_seen.back().wParam, wheel(t.delta)) << "passed on unchanged";
    }

    // Other messages pass through with the previous procedure's answer.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 4711);
}

// While the link box has focus, the hook must not scroll, but both messages must still reach
// previousProc.
TEST_F(WheelHook, NothingScrollsWhileAnotherControlHasTheFocus)
{
    modHook::HookWindow(hwnd, true);
    linkBox->setFocus();
    const int before = firstRow();
    SendMessageA(hwnd, WM_MOUSEWHEEL, wheel(-120), 0);
    SendMessageA(hwnd, WM_MOUSEWHEEL, wheel(120), 0);
    EXPECT_EQ(firstRow(), before);
    EXPECT_EQ(wheelsSeen(), 2);
}

TEST_F(WheelHook, RemovingPutsThePreviousProcedureBack)
{
    modHook::HookWindow(hwnd, true);
    // A second hook must not save WindowProc as its own previous procedure. If it did, messages
    // would loop or be recorded twice, and the count of one below would fail.
    modHook::HookWindow(hwnd, true); // twice: still one hook, no loop
    const int before = firstRow();
    SendMessageA(hwnd, WM_MOUSEWHEEL, wheel(-120), 0);
    EXPECT_EQ(firstRow(), before + 1);
    EXPECT_EQ(wheelsSeen(), 1);

    modHook::HookWindow(hwnd, false);
    // Removal restores previousProc as the window procedure, and the saved pointer is kept.
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)), &previousProc);
    EXPECT_EQ(modHook::OldWindowProc(), &previousProc) << "kept after removal";
    // Removing the hook again changes nothing. The next wheel message goes straight to
    // previousProc, so the count reaches 2 and the grid stays where it was.
    modHook::HookWindow(hwnd, false); // harmless
    SendMessageA(hwnd, WM_MOUSEWHEEL, wheel(-120), 0);
    EXPECT_EQ(firstRow(), before + 1) << "no hook, no scrolling";
    EXPECT_EQ(wheelsSeen(), 2);
}

// Constructing a grid makes it the wheel target only if there is none yet, so `second` does not
// replace `first`. Destroying the grid clears the target. The opening ASSERT depends on every
// earlier test clearing the target in TearDown.
TEST(WheelHookParts, TheFirstGridIsTheTargetWhileItLives)
{
    ASSERT_EQ(modHook::GetWheelTarget(), nullptr);
    {
        DownloadGrid first;
        DownloadGrid second;
        EXPECT_EQ(modHook::GetWheelTarget(), static_cast<modHook::WheelTarget*>(&first));
    }
    EXPECT_EQ(modHook::GetWheelTarget(), nullptr) << "no dangling target";
}

// HiWord sign-extends the high 16 bits and ignores the low word, so the 0x8 key bit has no effect,
// and 0xFFFF0000 gives -1.
TEST(WheelHookParts, HiWordIsSigned)
{
    EXPECT_EQ(modHook::HiWord(wheel(-120)), -120);
    EXPECT_EQ(modHook::HiWord(wheel(120) | 0x8), 120);
    EXPECT_EQ(modHook::HiWord(0xFFFF0000u), -1);
}

} // namespace

#include "platform/win/WidgetWindow.h"

#include <QWheelEvent>

namespace {

// The real road: a wheel turn over the grid inside a main window bound to the
// window layer, with the grid bound or not.
class WheelThroughWindows : public WheelHook, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // Runs the base setup first so that the grid and window exist before they are bound.
        WheelHook::SetUp();
        mainWindow = win::BindWidget(&window, "GridWheelTestForm");
        ASSERT_GT(mainWindow, 0);
        // The parameter decides whether the grid also gets a window of its own, so both routings
        // are tested.
        if (GetParam())
            ASSERT_GT(win::BindWidget(grid, "GridWheelTestGrid"), 0);
    }

    void TearDown() override
    {
        // Unhooks and unbinds before the base TearDown clears the target and destroys the raw
        // window.
        modHook::HookWindow(mainWindow, false);
        win::UnbindWidget(grid);
        win::UnbindWidget(&window);
        WheelHook::TearDown();
    }

    // Sends a Qt wheel event at the centre of the grid's viewport, with an angle delta of `delta`
    // on the vertical axis and no pixel delta.
    void turn(int delta)
    {
        QWidget* target = grid->viewport();
        const QPointF local(target->width() / 2.0, target->height() / 2.0);
        QWheelEvent e(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &e);
    }

    HWND mainWindow = 0;
};

TEST_P(WheelThroughWindows, OneLinePerTurnWhileTheGridIsActive)
{
    modHook::HookWindow(mainWindow, true);
    const int before = firstRow();
    turn(-120);
    EXPECT_EQ(firstRow(), before + 1);
    // Three notches in one event must still move one line. Then +120 moves one back, to before +
    // 1.
    turn(-360);
    EXPECT_EQ(firstRow(), before + 2) << "one line, not the view's own three per notch";
    turn(120);
    EXPECT_EQ(firstRow(), before + 1);

    linkBox->setFocus();
    turn(-120);
    EXPECT_EQ(firstRow(), before + 1);

    // Without the hook the grid does not scroll by itself.
    grid->setFocus();
    modHook::HookWindow(mainWindow, false);
    turn(-120);
    EXPECT_EQ(firstRow(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(GridBound, WheelThroughWindows, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "GridHasItsOwnWindow" : "OnlyTheMainWindow"; });

// A grid with no hook and no window binding falls back to the tree view's own wheel handling. The
// test checks only the direction of the scroll, not how many lines it moves.
TEST(WheelOutsideWindows, TheGridScrollsAsATreeView)
{
    forms::ScriptedMsgBox boxes;
    DownloadGrid grid;
    grid.resize(600, 200);
    ASSERT_TRUE(grid.FormatDownloadGrid(true));
    for (int i = 0; i < 100; ++i)
        modDownSession::AddLink(QStringLiteral("http://rapidshare.com/files/%1/b.zip").arg(i), 1);
    grid.expand(grid.gridModel()->siteIndex(0));
    grid.show();
    const int before = grid.FirstVisibleRow().row();
    const QPointF local(10, 10);
    QWheelEvent e(local, grid.viewport()->mapToGlobal(local), QPoint(), QPoint(0, -120), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid.viewport(), &e);
    EXPECT_GT(grid.FirstVisibleRow().row(), before);
}

} // namespace

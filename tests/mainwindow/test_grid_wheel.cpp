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

LRESULT previousProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    g_seen.push_back({msg, wParam});
    if (msg == WM_USER + 1)
        return 4711;
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

WPARAM wheel(int delta)
{
    return (WPARAM(WORD(std::int16_t(delta))) << 16);
}

int wheelsSeen()
{
    int n = 0;
    for (const Seen& s : g_seen)
        n += s.msg == WM_MOUSEWHEEL;
    return n;
}

class WheelHook : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
        ASSERT_TRUE(grid->FormatDownloadGrid(true));
        for (int i = 0; i < 100; ++i)
            modDownSession::AddLink(QStringLiteral("http://rapidshare.com/files/%1/a.zip").arg(i), 1);
        grid->expand(grid->gridModel()->siteIndex(0));
        window.show();
        grid->scrollTo(grid->gridModel()->linkIndex(0, 40), QAbstractItemView::PositionAtTop);
        grid->setFocus();
        modHook::SetWheelTarget(grid);
    }

    void TearDown() override
    {
        modHook::SetWheelTarget(nullptr);
        modHook::HookWindow(hwnd, false);
        DestroyWindow(hwnd);
    }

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
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)), &modHook::WindowProc);
    EXPECT_EQ(modHook::OldWindowProc(), &previousProc);

    struct Turn
    {
        int delta;
        int rowsMoved; // + : later rows come into view
    };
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
        SendMessageA(hwnd, WM_MOUSEWHEEL, wheel(t.delta), 0);
        EXPECT_EQ(firstRow() - before, t.rowsMoved) << t.delta;
        ASSERT_EQ(g_seen.size(), seen + 1) << t.delta;
        EXPECT_EQ(g_seen.back().msg, WM_MOUSEWHEEL);
        EXPECT_EQ(g_seen.back().wParam, wheel(t.delta)) << "passed on unchanged";
    }

    // Other messages pass through with the previous procedure's answer.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 4711);
}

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
    modHook::HookWindow(hwnd, true); // twice: still one hook, no loop
    const int before = firstRow();
    SendMessageA(hwnd, WM_MOUSEWHEEL, wheel(-120), 0);
    EXPECT_EQ(firstRow(), before + 1);
    EXPECT_EQ(wheelsSeen(), 1);

    modHook::HookWindow(hwnd, false);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hwnd, GWLP_WNDPROC)), &previousProc);
    EXPECT_EQ(modHook::OldWindowProc(), &previousProc) << "kept after removal";
    modHook::HookWindow(hwnd, false); // harmless
    SendMessageA(hwnd, WM_MOUSEWHEEL, wheel(-120), 0);
    EXPECT_EQ(firstRow(), before + 1) << "no hook, no scrolling";
    EXPECT_EQ(wheelsSeen(), 2);
}

TEST(WheelHookParts, HiWordIsSigned)
{
    EXPECT_EQ(modHook::HiWord(wheel(-120)), -120);
    EXPECT_EQ(modHook::HiWord(wheel(120) | 0x8), 120);
    EXPECT_EQ(modHook::HiWord(0xFFFF0000u), -1);
}

} // namespace

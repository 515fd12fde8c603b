#include "platform/win/WinUser.h"
#include "platform/win/WindowTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace win32;

namespace {

std::vector<std::string> g_log;

LRESULT recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY)
        g_log.push_back("destroy");
    else if (msg == WM_NCDESTROY)
        g_log.push_back("ncdestroy");
    else if (msg == WM_USER + 5)
        g_log.push_back("user5:" + std::to_string(wParam));
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

WNDPROC g_previous = nullptr;

LRESULT replacingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_USER + 5)
        g_log.push_back("replaced");
    return CallWindowProcA(g_previous, hwnd, msg, wParam, lParam);
}

} // namespace

TEST(WindowTable, MessagesRunThroughTheReplacedProcedureThenThePrevious)
{
    g_log.clear();
    WNDCLASSA cls;
    cls.lpfnWndProc = recordingProc;
    cls.lpszClassName = "SmokeClass";
    ASSERT_NE(RegisterClassA(&cls), 0);
    const HWND hwnd = CreateWindowExA(0, "SmokeClass", "t", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
    ASSERT_GT(hwnd, 0);
    EXPECT_TRUE(IsWindow(hwnd));

    g_previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(replacingProc)));
    EXPECT_EQ(g_previous, recordingProc);
    SendMessageA(hwnd, WM_USER + 5, 7, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"replaced", "user5:7"}));

    EXPECT_TRUE(SetPropA(hwnd, "Abc", reinterpret_cast<HANDLE>(42)));
    EXPECT_EQ(GetPropA(hwnd, "ABC"), reinterpret_cast<HANDLE>(42));

    g_log.clear();
    const std::size_t before = win::liveWindowCount();
    EXPECT_TRUE(DestroyWindow(hwnd));
    EXPECT_EQ(g_log, (std::vector<std::string>{"destroy", "ncdestroy"}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(win::liveWindowCount(), before - 1);
    EXPECT_EQ(GetPropA(hwnd, "Abc"), nullptr);
    UnregisterClassA("SmokeClass", 0);
}

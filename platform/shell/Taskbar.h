#pragma once

#include "platform/win/WinUser.h"

#include <cstdint>

// The taskbar as other programs see it: windows of the shell's process
// (ShellProcess.h) with the shell's class names. "Shell_TrayWnd" holds
// "TrayNotifyWnd", which holds "SysPager" and in it the notification-area
// toolbar "ToolbarWindow32"; a top-level "tooltips_class32" window of the
// shell has one tool per icon shown (NotifyIcon.h), whose text is the icon's
// tip and whose rectangle is the icon's place on the toolbar.
//
// The tooltip window answers TTM_GETTOOLCOUNT and, as the shell's own window,
// reads and writes the records its messages name in the shell's memory: on NT
// systems TTM_ENUMTOOLSW and TTM_GETTEXTW take addresses in the shell process
// (VirtualAllocEx), on 9x systems TTM_ENUMTOOLSA and TTM_GETTEXTA take shared
// views (MapViewOfFile). A text is written whole, however small the buffer;
// what would run past the buffer is not written and counted as an overrun
// (shellProcessCounts).
namespace win32 {

// The tool record in the shell's memory: 44 bytes, 32-bit handles and addresses.
struct TOOLINFO32
{
    std::uint32_t cbSize;
    std::uint32_t uFlags;
    std::uint32_t hwnd;
    std::uint32_t uId;
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
    std::uint32_t hinst;
    std::uint32_t lpszText;
    std::uint32_t lParam;
};
static_assert(sizeof(TOOLINFO32) == 44);

} // namespace win32

namespace shell {

class Taskbar
{
public:
    // Which of the taskbar's windows exist; shells differ.
    struct Layout
    {
        bool sysPager = true;
        bool toolbar = true;
        bool tooltip = true;
        // A second tooltip window of the shell with TTS_NOPREFIX, enumerated
        // before the icons' one, with a tool of its own.
        bool prefixTooltip = true;
    };

    // Makes the taskbar's windows when they do not exist yet.
    static void ensure();
    // Makes them anew (new handles), with the current layout.
    static void rebuild();
    // Sets the layout and makes the windows anew; answers the previous layout.
    static Layout setLayout(const Layout& layout);

    static win32::HWND trayWnd();
    static win32::HWND notifyWnd();
    static win32::HWND toolbar();
    static win32::HWND toolTip();

    // Place of the icon shown at position index, in toolbar coordinates.
    static win32::RECT toolRect(int index);
    // The toolbar's place on the screen.
    static win32::RECT toolbarRect();
};

} // namespace shell

/*
 * Builds the taskbar's window tree once, keeps every handle in one process-wide Windows record,
 * and then hands each window to the shell's process so other programs see them as the shell's. The
 * two tooltip windows are subclassed with toolTipProc. On each message it rebuilds their tool
 * list: one tool per shown notify icon, or one fixed tool for the prefix tooltip. It answers
 * count, enumeration and text queries by reading and writing the caller's TOOLINFO32 record,
 * through the shell's memory on NT or through a shared view on 9x. rebuild and setLayout destroy
 * the windows in reverse creation order and build again, and the layout survives the reset.
 */
#include "platform/shell/Taskbar.h"

#include "platform/shell/NotifyIcon.h"
#include "platform/shell/ShellProcess.h"
#include "platform/win/CommCtrl.h"
#include "platform/win/WindowTable.h"

#include <QString>

#include <cstring>
#include <vector>

namespace shell {
namespace {

constexpr int kIconWidth = 22;
constexpr int kIconHeight = 24;
// The same rectangle is given to SysPager and to the toolbar, and toolbarRect answers it.
constexpr win32::RECT kToolbar{1100, 772, 1276, 796};
// Where the shell keeps a tool's own text; no block of its memory is there.
constexpr std::uint32_t kInternalText = 0x00500000;

// All taskbar state of the process; destroyAll resets it to defaults except for layout.
struct Windows
{
    Taskbar::Layout layout;
    // Set at the start of build and cleared only by destroyAll's reset, so ensure builds at most
    // once between resets.
    bool built = false;
    win32::HWND trayWnd = 0;
    win32::HWND notifyWnd = 0;
    win32::HWND sysPager = 0;
    win32::HWND toolbar = 0;
    win32::HWND toolTip = 0;
    win32::HWND prefixTip = 0;
    // Filled by make in creation order, which destroyAll walks backwards.
    std::vector<win32::HWND> all; // parents before children
};

Windows& windows()
{
    static Windows w;
    return w;
}

struct Tool
{
    QString text;
    win32::RECT rect;
};

// Hidden icons are skipped without using up a position, so shown icons stay contiguous: shown,
// hidden, shown get rects 0..22 and 22..44.
std::vector<Tool> iconTools()
{
    std::vector<Tool> tools;
    int index = 0;
    for (const NotifyIconState& icon : NotifyIcons()) {
        if (icon.hidden)
            continue;
        tools.push_back(Tool{icon.tip, Taskbar::toolRect(index++)});
    }
    return tools;
}

std::vector<Tool> prefixTools()
{
    return {Tool{QStringLiteral("Click here to begin"), win32::RECT{0, 0, 54, 30}}};
}

// Tool ids are 1-based (index 0 gives uId 1), and cbSize is kept from the caller's record; uFlags
// is cleared, so uId is a plain id and not a window handle.
win32::TOOLINFO32 describe(const std::vector<Tool>& tools, std::size_t index, win32::HWND owner,
                           const win32::TOOLINFO32& given)
{
    win32::TOOLINFO32 info = given;
    info.uFlags = 0;
    info.hwnd = std::uint32_t(owner);
    info.uId = std::uint32_t(index + 1);
    info.left = tools[index].rect.left;
    info.top = tools[index].rect.top;
    info.right = tools[index].rect.right;
    info.bottom = tools[index].rect.bottom;
    info.hinst = 0;
    info.lpszText = kInternalText;
    info.lParam = 0;
    return info;
}

// Matches on uId alone and ignores info.hwnd; an id of 0 or past the count gives null, which
// becomes an empty text.
const Tool* toolOf(const std::vector<Tool>& tools, const win32::TOOLINFO32& info)
{
    if (info.uId < 1 || info.uId > tools.size())
        return nullptr;
    return &tools[info.uId - 1];
}

// NT: the records live in the shell's own memory.
win32::LRESULT wideMessage(const std::vector<Tool>& tools, win32::HWND owner, win32::UINT msg,
                           win32::WPARAM wParam, win32::LPARAM lParam)
{
    // The shell's addresses are 32-bit, so a larger lParam cannot name a record and the answer is
    // 0.
    const auto at = std::uint32_t(lParam);
    if (std::uint64_t(lParam) > 0xFFFFFFFFu)
        return 0;
    win32::TOOLINFO32 info{};
    // The caller's record is read first, so its cbSize and its lpszText buffer address come from
    // it.
    if (!readShellMemory(at, &info, sizeof info))
        return 0;
    if (msg == win32::TTM_ENUMTOOLSW) {
        // An index at or past the count answers 0, as an enumeration past the end should.
        if (wParam >= tools.size())
            return 0;
        info = describe(tools, wParam, owner, info);
        return writeShellMemory(at, &info, sizeof info) ? 1 : 0;
    }
    const Tool* tool = toolOf(tools, info);
    std::u16string text = tool ? tool->text.toStdU16String() : std::u16string();
    // Cuts the text to leave room for the NUL: with wParam 8 and a 10-character tip, 7 characters
    // plus NUL are written; wParam 0 cuts nothing.
    if (wParam > 0 && text.size() >= wParam)
        text.resize(wParam - 1);
    // The write's result is not checked, and TTM_GETTEXTW always answers 0.
    writeShellMemory(info.lpszText, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return 0;
}

// 9x: the records are shared views every process sees at the same address.
win32::LRESULT ansiMessage(const std::vector<Tool>& tools, win32::HWND owner, win32::UINT msg,
                           win32::WPARAM wParam, win32::LPARAM lParam)
{
    auto* record = reinterpret_cast<void*>(lParam);
    win32::TOOLINFO32 info{};
    // The whole 44-byte record must lie inside a shared view, otherwise nothing is read and the
    // answer is 0.
    if (sharedViewRoom(record) < sizeof info)
        return 0;
    std::memcpy(&info, record, sizeof info);
    if (msg == win32::TTM_ENUMTOOLSA) {
        if (wParam >= tools.size())
            return 0;
        info = describe(tools, wParam, owner, info);
        std::memcpy(record, &info, sizeof info);
        return 1;
    }
    const Tool* tool = toolOf(tools, info);
    QByteArray text = tool ? tool->text.toLocal8Bit() : QByteArray();
    // The same cut, counted in bytes of the local 8-bit encoding.
    if (wParam > 0 && std::size_t(text.size()) >= wParam)
        text.truncate(qsizetype(wParam - 1));
    auto* buffer = reinterpret_cast<char*>(std::uintptr_t(info.lpszText));
    const std::size_t room = sharedViewRoom(buffer);
    // A text pointer outside any shared view gets nothing written.
    if (room == 0)
        return 0;
    std::size_t size = std::size_t(text.size()) + 1;
    // Writes only up to the end of the view and counts the cut as an overrun.
    if (size > room) {
        countSharedOverrun();
        size = room;
    }
    std::memcpy(buffer, text.constData(), size);
    return 0;
}

// Any window other than the two tooltips goes to DefWindowProcA. Wide messages are served only on
// NT and ANSI messages only on 9x; the other pair answers 0.
win32::LRESULT toolTipProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam,
                           win32::LPARAM lParam)
{
    const Windows& w = windows();
    const bool icons = hwnd == w.toolTip;
    if (!icons && hwnd != w.prefixTip)
        return win32::DefWindowProcA(hwnd, msg, wParam, lParam);
    // Rebuilt on every message, so an icon shown or hidden since the last query is reflected at
    // once.
    const std::vector<Tool> tools = icons ? iconTools() : prefixTools();
    // Icon tools are owned by the toolbar and the prefix tool by the tray window; without a
    // toolbar in the layout the owner is 0.
    const win32::HWND owner = icons ? w.toolbar : w.trayWnd;
    const bool nt = systemVersion().platformId == win32::VER_PLATFORM_WIN32_NT;
    switch (msg) {
    case win32::TTM_GETTOOLCOUNT:
        return win32::LRESULT(tools.size());
    case win32::TTM_ENUMTOOLSW:
    case win32::TTM_GETTEXTW:
        return nt ? wideMessage(tools, owner, msg, wParam, lParam) : 0;
    case win32::TTM_ENUMTOOLSA:
    case win32::TTM_GETTEXTA:
        return nt ? 0 : ansiMessage(tools, owner, msg, wParam, lParam);
    default:
        return win32::DefWindowProcA(hwnd, msg, wParam, lParam);
    }
}

// A nonzero parent adds WS_CHILD. Only windows that were created are recorded, and a failure
// returns 0.
win32::HWND make(const char* className, win32::HWND parent, const win32::RECT& r,
                 win32::LONG_PTR style = 0)
{
    Windows& w = windows();
    const win32::DWORD childStyle = parent ? win32::DWORD(win32::WS_CHILD) : 0;
    const win32::HWND hwnd = win32::CreateWindowExA(0, className, nullptr,
                                                    childStyle | win32::DWORD(style), r.left, r.top,
                                                    r.right - r.left, r.bottom - r.top, parent, 0,
                                                    0, nullptr);
    if (hwnd)
        w.all.push_back(hwnd);
    return hwnd;
}

void destroyAll()
{
    Windows& w = windows();
    // Back to this process first: only our own windows can be destroyed.
    for (win32::HWND hwnd : w.all)
        win::setWindowProcessId(hwnd, win32::GetCurrentProcessId(), win32::GetCurrentThreadId());
    for (auto it = w.all.rbegin(); it != w.all.rend(); ++it)
        if (win32::IsWindow(*it))
            win32::DestroyWindow(*it);
    const Taskbar::Layout layout = w.layout;
    w = Windows{};
    w.layout = layout;
}

// Creation order puts parents before children in the list. Without SysPager the toolbar goes
// directly into the notify window.
void build()
{
    Windows& w = windows();
    w.built = true;
    w.trayWnd = make("Shell_TrayWnd", 0, win32::RECT{0, 768, 1280, 800});
    w.notifyWnd = make("TrayNotifyWnd", w.trayWnd, win32::RECT{1096, 770, 1280, 798});
    win32::HWND holder = w.notifyWnd;
    if (w.layout.sysPager)
        holder = w.sysPager = make("SysPager", w.notifyWnd, kToolbar);
    if (w.layout.toolbar)
        w.toolbar = make("ToolbarWindow32", holder, kToolbar);
    // The icons' tooltip first, so that the enumeration (newest first) meets
    // the other one before it.
    const auto tipStyle = win32::LONG_PTR(win32::TTS_ALWAYSTIP);
    if (w.layout.tooltip)
        w.toolTip = make(win32::TOOLTIPS_CLASSA, 0, win32::RECT{}, tipStyle);
    if (w.layout.prefixTooltip)
        w.prefixTip = make(win32::TOOLTIPS_CLASSA, 0, win32::RECT{},
                           tipStyle | win32::LONG_PTR(win32::TTS_NOPREFIX));
    // The procedure is replaced before the windows are handed to the shell's process below.
    for (win32::HWND tip : {w.toolTip, w.prefixTip})
        if (tip)
            win32::SetWindowLongPtrA(tip, win32::GWLP_WNDPROC,
                                     reinterpret_cast<win32::LONG_PTR>(&toolTipProc));
    for (win32::HWND hwnd : w.all)
        win::setWindowProcessId(hwnd, ShellProcessId(), ShellProcessId());
}

} // namespace

void Taskbar::ensure()
{
    if (!windows().built)
        build();
}

void Taskbar::rebuild()
{
    destroyAll();
    build();
}

// The layout is stored before rebuild because build reads it.
Taskbar::Layout Taskbar::setLayout(const Layout& layout)
{
    const Layout old = windows().layout;
    windows().layout = layout;
    rebuild();
    return old;
}

win32::HWND Taskbar::trayWnd()
{
    return windows().trayWnd;
}

win32::HWND Taskbar::notifyWnd()
{
    return windows().notifyWnd;
}

win32::HWND Taskbar::toolbar()
{
    return windows().toolbar;
}

win32::HWND Taskbar::toolTip()
{
    return windows().toolTip;
}

// Example: index 2 gives {44, 0, 66, 24}.
win32::RECT Taskbar::toolRect(int index)
{
    return win32::RECT{index * kIconWidth, 0, (index + 1) * kIconWidth, kIconHeight};
}

win32::RECT Taskbar::toolbarRect()
{
    return kToolbar;
}

} // namespace shell

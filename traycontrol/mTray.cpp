/*
 * Finds the screen rectangle of this library's icon by reading every tool from the taskbar
 * process's tooltip window. GetTrayIconRect finds the notification toolbar, calls EnumTrayToolTips
 * to refill the thread-local tool list, and picks the tool whose text equals MarkerText, so the
 * caller must set that tip beforehand. The enumeration records the taskbar's process id, stops at
 * the first fitting tooltip window of that process, and copies each tool's TOOLINFO32 and text out
 * through buffers the tooltip can write. A list of one empty entry means nothing was read.
 */
#include "traycontrol/mTray.h"

#include "traycontrol/Glimtray.h"
#include "traycontrol/mSharedMemory.h"
#include "platform/win/CommCtrl.h"

#include <cstring>

namespace mTray {
namespace {

using namespace win32;

// Starts as, and is reset to, one empty tool; GetTrayIconRect reads that shape as nothing found.
thread_local std::vector<TrayTool> t_tools(1);
thread_local DWORD t_taskbarPid = 0;

// Text buffers: room for 511 characters and the terminator, far above the 128
// of a notification icon's tip; the shell is told the size and writes no more.
constexpr SIZE_T kTextChars = 512;
constexpr SIZE_T kWideTextBytes = kTextChars * sizeof(char16_t);
constexpr SIZE_T kAnsiTextBytes = kTextChars;

HWND childOfClass(HWND parent, const QString& className)
{
    // Only direct children are searched, in window order; the first one of the class wins.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        if (GetWindowClass(child) == className)
            return child;
    return 0;
}

TOOLINFO32 preparedInfo()
{
    TOOLINFO32 info{};
    // Only cbSize is set; the tooltip fills the rest when a tool is enumerated into it.
    info.cbSize = sizeof(TOOLINFO32);
    return info;
}

void readToolsNT(HWND toolTip, LONG count)
{
    HANDLE process = nullptr;
    void* remoteInfo = mSharedMemory::AllocProcessMemory(t_taskbarPid, sizeof(TOOLINFO32), &process);
    // The second allocation reuses the process handle that the first one opened.
    void* remoteText = remoteInfo ? mSharedMemory::AllocProcessMemory(t_taskbarPid, kWideTextBytes, &process)
                                  : nullptr;
    const auto remoteTextAddress = reinterpret_cast<std::uintptr_t>(remoteText);
    // TOOLINFO32 holds lpszText in 32 bits, so a text buffer above that range could not be pointed
    // at and no tool is read.
    if (remoteInfo && remoteText && remoteTextAddress <= 0xFFFFFFFFu) {
        const TOOLINFO32 prepared = preparedInfo();
        WriteProcessMemory(process, remoteInfo, &prepared, sizeof prepared, nullptr);
        const std::vector<char16_t> zeros(kTextChars, 0);
        std::vector<char16_t> text(kTextChars, 0);
        for (LONG i = 0; i < count; ++i) {
            // The remote text is zeroed each round, so a tool with shorter or no text does not
            // show the previous tool's text.
            WriteProcessMemory(process, remoteText, zeros.data(), kWideTextBytes, nullptr);
            SendMessageA(toolTip, TTM_ENUMTOOLSW, WPARAM(i), reinterpret_cast<LPARAM>(remoteInfo));
            TOOLINFO32 info{};
            ReadProcessMemory(process, remoteInfo, &info, sizeof info, nullptr);
            // The enumerated record goes back with lpszText pointing at the remote text buffer,
            // which TTM_GETTEXTW fills with at most kTextChars characters.
            info.lpszText = std::uint32_t(remoteTextAddress);
            WriteProcessMemory(process, remoteInfo, &info, sizeof info, nullptr);
            SendMessageA(toolTip, TTM_GETTEXTW, WPARAM(kTextChars), reinterpret_cast<LPARAM>(remoteInfo));
            std::fill(text.begin(), text.end(), 0);
            ReadProcessMemory(process, remoteText, text.data(), kWideTextBytes, nullptr);
            // Forces a terminator in case all 512 characters were filled.
            text.back() = 0;
            t_tools[std::size_t(i)] = TrayTool{StripNull(QString::fromUtf16(text.data())), info};
        }
    }
    // Runs on every path; null addresses and a null process handle are skipped.
    mSharedMemory::FreeProcessMemory(process, remoteText);
    mSharedMemory::FreeProcessMemory(process, remoteInfo);
    if (process)
        CloseHandle(process);
}

void readTools9x(HWND toolTip, LONG count)
{
    HANDLE infoMap = nullptr;
    HANDLE textMap = nullptr;
    void* infoView = mSharedMemory::CreateSharedMemory(sizeof(TOOLINFO32), &infoMap);
    void* textView = infoView ? mSharedMemory::CreateSharedMemory(kAnsiTextBytes, &textMap) : nullptr;
    const auto textAddress = reinterpret_cast<std::uintptr_t>(textView);
    // Same steps as readToolsNT, with plain copies into the mapped views instead of cross-process
    // reads and writes.
    if (infoView && textView && textAddress <= 0xFFFFFFFFu) {
        const TOOLINFO32 prepared = preparedInfo();
        std::memcpy(infoView, &prepared, sizeof prepared);
        for (LONG i = 0; i < count; ++i) {
            std::memset(textView, 0, kAnsiTextBytes);
            SendMessageA(toolTip, TTM_ENUMTOOLSA, WPARAM(i), reinterpret_cast<LPARAM>(infoView));
            TOOLINFO32 info{};
            std::memcpy(&info, infoView, sizeof info);
            info.lpszText = std::uint32_t(textAddress);
            std::memcpy(infoView, &info, sizeof info);
            SendMessageA(toolTip, TTM_GETTEXTA, WPARAM(kAnsiTextBytes), reinterpret_cast<LPARAM>(infoView));
            const auto* chars = static_cast<const char*>(textView);
            // strnlen caps the length at the buffer size when no terminator was written.
            const QString text = QString::fromLocal8Bit(chars, qsizetype(strnlen(chars, kAnsiTextBytes)));
            t_tools[std::size_t(i)] = TrayTool{StripNull(text), info};
        }
    }
    mSharedMemory::FreeSharedMemory(textMap, textView);
    mSharedMemory::FreeSharedMemory(infoMap, infoView);
}

} // namespace

const std::vector<TrayTool>& Tools()
{
    return t_tools;
}

QString MarkerText()
{
    return QStringLiteral("wAnTeD tRaY iCoN ") + QString::number(Glimtray::InstanceHandle());
}

QString StripNull(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

QString GetWindowClass(HWND hwnd)
{
    char buffer[250] = {};
    const int length = GetClassNameA(hwnd, buffer, int(sizeof buffer));
    if (length <= 0)
        return QString();
    // Longer class names are cut to 128 characters.
    return StripNull(QString::fromLocal8Bit(buffer, length)).left(128);
}

HWND GetTrayNotifyWnd()
{
    const HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
    return tray ? FindWindowExA(tray, 0, "TrayNotifyWnd", nullptr) : 0;
}

HWND GetSysTrayToolbar()
{
    const HWND tray = FindWindowA("Shell_TrayWnd", nullptr);
    if (!tray)
        return 0;
    // Descends TrayNotifyWnd, then SysPager if present, then ToolbarWindow32; a missing level is
    // skipped, so the deepest window found is returned.
    HWND result = childOfClass(tray, QStringLiteral("TrayNotifyWnd"));
    if (!result)
        return 0;
    if (const HWND pager = childOfClass(result, QStringLiteral("SysPager")))
        result = pager;
    if (const HWND toolbar = childOfClass(result, QStringLiteral("ToolbarWindow32")))
        result = toolbar;
    return result;
}

void EnumTrayToolTips()
{
    // Reset before each enumeration, so a search that reads nothing leaves the one-empty-entry
    // state.
    t_tools.assign(1, TrayTool{});
    t_taskbarPid = 0;
    GetWindowThreadProcessId(GetTrayNotifyWnd(), &t_taskbarPid);
    EnumWindows(&EnumTrayToolTipsProc, 0);
}

BOOL EnumTrayToolTipsProc(HWND hwnd, LPARAM)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    // Skips windows of other classes or processes, a pid of 0 (no taskbar found), and windows
    // whose style has bit 0x2 set.
    if (GetWindowClass(hwnd) != QLatin1String("tooltips_class32") || pid != t_taskbarPid || pid == 0
        || (GetWindowLongPtrA(hwnd, GWL_STYLE) & 0x2))
        return TRUE;
    const auto count = LONG(SendMessageA(hwnd, TTM_GETTOOLCOUNT, 0, 0));
    // FALSE ends EnumWindows at the first fitting tooltip even when it has no tools, leaving the
    // list at one empty entry.
    if (count <= 0)
        return FALSE;
    t_tools.assign(std::size_t(count), TrayTool{});
    if (mSharedMemory::IsWinNT())
        readToolsNT(hwnd, count);
    else
        readTools9x(hwnd, count);
    return FALSE;
}

RECT GetTrayIconRect()
{
    const HWND toolbar = GetSysTrayToolbar();
    if (!toolbar)
        return RECT{};
    RECT bar{};
    GetWindowRect(toolbar, &bar);
    EnumTrayToolTips();
    // One entry with a null hwnd is the reset state: no tooltip was read.
    if (t_tools.size() == 1 && t_tools[0].ToolInfo.hwnd == 0)
        return RECT{};
    const QString marker = MarkerText();
    for (const TrayTool& tool : t_tools) {
        if (tool.Text != marker)
            continue;
        const TOOLINFO32& t = tool.ToolInfo;
        // Tool rectangles are offset by the toolbar's screen corner: a bar left of 1000 and a tool
        // from 24 to 40 give 1024 to 1040.
        return RECT{bar.left + t.left, bar.top + t.top, bar.left + t.right, bar.top + t.bottom};
    }
    return RECT{};
}

} // namespace mTray

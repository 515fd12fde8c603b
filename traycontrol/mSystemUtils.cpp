/*
 * Small system queries: a per-thread OS version record, system error texts and OLE colour
 * translation.
 */
#include "traycontrol/mSystemUtils.h"

#include "platform/win/WinUser.h"

namespace mSystemUtils {
namespace {
// thread_local: each thread sees zeros until it calls LoadOSVersionInfo itself.
thread_local OSVersionInfo t_osInfo;
}

const OSVersionInfo& OSInfo()
{
    return t_osInfo;
}

void LoadOSVersionInfo()
{
    win32::OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    // Reset first, so a failed query leaves zeros instead of the previous result.
    t_osInfo = OSVersionInfo{};
    if (!win32::GetVersionExA(&info))
        return;
    t_osInfo.MajorVersion = info.dwMajorVersion;
    t_osInfo.MinorVersion = info.dwMinorVersion;
    t_osInfo.BuildNumber = info.dwBuildNumber;
    t_osInfo.PlatformId = info.dwPlatformId;
}

QString TrimNull(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return (nul < 0 ? text : text.left(nul)).trimmed();
}

QString GetApiErrorText(win32::DWORD code)
{
    char buffer[256] = {};
    const win32::DWORD length =
        win32::FormatMessageA(win32::FORMAT_MESSAGE_FROM_SYSTEM | win32::FORMAT_MESSAGE_IGNORE_INSERTS,
                              nullptr, code, 0, buffer, 255, nullptr);
    return TrimNull(QString::fromLocal8Bit(buffer, qsizetype(length)));
}

win32::LONG TranslateColor(win32::LONG colour)
{
    win32::COLORREF rgb = 0;
    // Any non-zero result means the value is no colour.
    if (win32::OleTranslateColor(win32::OLE_COLOR(colour), nullptr, &rgb) != 0)
        return -1;
    return win32::LONG(rgb);
}

} // namespace mSystemUtils

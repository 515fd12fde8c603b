#pragma once

#include <QString>

#include <cstdint>

// The operating-system queries the tray library makes: the version record, the
// version resources of system files, system error texts and colour translation.
// Linux has no such records, so the answers are configurable; the defaults
// describe an NT 5.1 system with shell and common controls of version 6.
namespace win32 {

using DWORD = std::uint32_t;
using BOOL = int;
using UINT = std::uint32_t;
using HRESULT = std::int32_t;
using COLORREF = std::uint32_t;
using OLE_COLOR = std::uint32_t;

constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFOA
{
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// Fails (0) unless dwOSVersionInfoSize is 148.
BOOL GetVersionExA(OSVERSIONINFOA* info);

// The fixed part of a version resource.
struct VS_FIXEDFILEINFO
{
    DWORD dwSignature; // 0xFEEF04BD
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Version data exist only for files given one (shell::setFileVersion): the size
// is 0 for any other file, present or not. Names are matched by their last path
// element without regard to letter case.
DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle);
BOOL GetFileVersionInfoA(const char* fileName, DWORD handle, DWORD len, void* data);
// Only the root block "\" is known; it answers a pointer into data.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* len);

constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x1000;

// The system's text for an error code, with its CR LF; 0 when the code has no
// text or the buffer is too small. Only FORMAT_MESSAGE_FROM_SYSTEM is served.
DWORD FormatMessageA(DWORD flags, const void* source, DWORD messageId, DWORD languageId,
                     char* buffer, DWORD size, void* arguments);

constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
// The current system colour as 0x00BBGGRR; tooltip colours follow the desktop's palette.
DWORD GetSysColor(int index);

// 0x80000000 | index is a system colour, 0x00BBGGRR and 0x02BBGGRR are plain colours;
// anything else (and a palette index, as no palette is given) is invalid: 0 on
// success, else 0x80070057 (invalid argument).
HRESULT OleTranslateColor(OLE_COLOR colour, void* palette, COLORREF* result);

} // namespace win32

namespace shell {

struct SystemVersion
{
    std::uint32_t major = 5;
    std::uint32_t minor = 1;
    std::uint32_t build = 2600;
    std::uint32_t platformId = win32::VER_PLATFORM_WIN32_NT;
};

// What GetVersionExA answers from now on; the previous answer comes back.
SystemVersion setSystemVersion(const SystemVersion& version);
SystemVersion systemVersion();

// Gives a file (by its last path element) a version resource with this file
// version; ms 0 and ls 0 with present false removes it. Defaults:
// "shell32.dll" 6.0.2900.2180 and "comctl32.dll" 6.0.2900.2180.
struct FileVersion
{
    bool present = false;
    std::uint32_t ms = 0;
    std::uint32_t ls = 0;
};
FileVersion setFileVersion(const QString& fileName, const FileVersion& version);

// The desktop's tooltip colours (0x00BBGGRR) for COLOR_INFOBK and COLOR_INFOTEXT;
// false where there is no palette. Installed by the desktop library when it is
// loaded; without it GetSysColor answers the defaults.
using SysColorQuery = bool (*)(int index, win32::DWORD* colour);
void setDesktopSysColors(SysColorQuery query);

} // namespace shell

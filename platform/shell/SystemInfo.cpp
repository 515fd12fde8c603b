/*
 * Answers version, file-version, error-text and colour queries from a configuration kept under one
 * mutex. Setters swap in new values and hand back the old ones. GetFileVersionInfoA writes a
 * tagged block that VerQueryValueA accepts only when the tag matches. Tooltip colours come from an
 * installed desktop query when it answers, and from built-in defaults otherwise; OleTranslateColor
 * resolves system colours through GetSysColor.
 */
#include "platform/shell/SystemInfo.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <cstring>

namespace shell {
namespace {

constexpr std::uint32_t kDefaultMs = 0x00060000; // 6.0
constexpr std::uint32_t kDefaultLs = 0x0B540884; // 2900.2180
constexpr std::uint32_t kSignature = 0xFEEF04BD;

struct Config
{
    QMutex mutex;
    SystemVersion version;
    QHash<QString, FileVersion> files{
        {QStringLiteral("shell32.dll"), FileVersion{true, kDefaultMs, kDefaultLs}},
        {QStringLiteral("comctl32.dll"), FileVersion{true, kDefaultMs, kDefaultLs}},
    };
};

Config& config()
{
    static Config c;
    return c;
}

// Backslashes become slashes so that QFileInfo finds the last element: "C:\\Windows\\SHELL32.DLL"
// gives "shell32.dll".
QString keyOf(const QString& fileName)
{
    QString name = fileName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(name).fileName().toLower();
}

// A null name or an unknown key gives a default FileVersion with present false.
FileVersion versionOf(const char* fileName)
{
    if (!fileName)
        return {};
    Config& c = config();
    QMutexLocker lock(&c.mutex);
    return c.files.value(keyOf(QString::fromLocal8Bit(fileName)));
}

} // namespace

SystemVersion setSystemVersion(const SystemVersion& version)
{
    Config& c = config();
    QMutexLocker lock(&c.mutex);
    const SystemVersion old = c.version;
    c.version = version;
    return old;
}

SystemVersion systemVersion()
{
    Config& c = config();
    QMutexLocker lock(&c.mutex);
    return c.version;
}

// With present false the entry is removed; the old value comes back, with present false if there
// was none.
FileVersion setFileVersion(const QString& fileName, const FileVersion& version)
{
    Config& c = config();
    QMutexLocker lock(&c.mutex);
    const QString key = keyOf(fileName);
    const FileVersion old = c.files.value(key);
    if (version.present)
        c.files.insert(key, version);
    else
        c.files.remove(key);
    return old;
}

SysColorQuery g_sysColors = nullptr;

void setDesktopSysColors(SysColorQuery query) { g_sysColors = query; }

} // namespace shell

namespace win32 {

// The size must match exactly. szCSDVersion is cleared to an empty string, and dwOSVersionInfoSize
// is left as given.
BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return 0;
    const shell::SystemVersion v = shell::systemVersion();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = v.platformId;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return 1;
}

// The version data handed out: a small header and the fixed record.
namespace {
struct VersionData
{
    char tag[8];
    VS_FIXEDFILEINFO fixed;
};
// Written at the start of every block by GetFileVersionInfoA and required by VerQueryValueA, so a
// block not made here is refused.
constexpr char kTag[8] = {'H', 'W', 'V', 'E', 'R', 'S', '1', '\0'};
} // namespace

DWORD GetFileVersionInfoSizeA(const char* fileName, DWORD* handle)
{
    if (handle)
        *handle = 0;
    return shell::versionOf(fileName).present ? DWORD(sizeof(VersionData)) : 0;
}

// Writes exactly sizeof(VersionData) bytes. The product version mirrors the file version, and
// flags, subtype and dates stay 0 from the value-initialised record.
BOOL GetFileVersionInfoA(const char* fileName, DWORD, DWORD len, void* data)
{
    const shell::FileVersion v = shell::versionOf(fileName);
    if (!v.present || !data || len < sizeof(VersionData))
        return 0;
    VersionData d{};
    std::memcpy(d.tag, kTag, sizeof kTag);
    d.fixed.dwSignature = shell::kSignature;
    d.fixed.dwStrucVersion = 0x00010000;
    d.fixed.dwFileVersionMS = d.fixed.dwProductVersionMS = v.ms;
    d.fixed.dwFileVersionLS = d.fixed.dwProductVersionLS = v.ls;
    d.fixed.dwFileOS = 0x00040004;
    d.fixed.dwFileType = 2;
    std::memcpy(data, &d, sizeof d);
    return 1;
}

// Only the exact subBlock "\\" is served; the answer points into the caller's block and lives as
// long as that block.
BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* len)
{
    if (!block || !subBlock || !buffer || std::strcmp(subBlock, "\\") != 0)
        return 0;
    auto* d = static_cast<const VersionData*>(block);
    if (std::memcmp(d->tag, kTag, sizeof kTag) != 0)
        return 0;
    *buffer = const_cast<VS_FIXEDFILEINFO*>(&d->fixed);
    if (len)
        *len = sizeof(VS_FIXEDFILEINFO);
    return 1;
}

DWORD FormatMessageA(DWORD flags, const void*, DWORD messageId, DWORD, char* buffer, DWORD size,
                     void*)
{
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer)
        return 0;
    // The codes our window and memory stand-ins set as their last error.
    static const QHash<DWORD, const char*> texts{
        {0, "The operation completed successfully."},
        {5, "Access is denied."},
        {6, "The handle is invalid."},
        {8, "Not enough storage is available to process this command."},
        {87, "The parameter is incorrect."},
        {1400, "Invalid window handle."},
        {1407, "Cannot find window class."},
        {1411, "Class does not exist."},
    };
    const auto it = texts.find(messageId);
    if (it == texts.end())
        return 0;
    const QByteArray text = QByteArray(it.value()) + "\r\n";
    // The terminator must fit too: "Access is denied." plus CR LF is 19 bytes, so size must be at
    // least 20, and 19 is returned.
    if (DWORD(text.size()) + 1 > size)
        return 0;
    std::memcpy(buffer, text.constData(), text.size() + 1);
    return DWORD(text.size());
}

DWORD GetSysColor(int index)
{
    // Packs as 0x00BBGGRR: rgb(255, 255, 225) gives 0x00E1FFFF.
    auto rgb = [](int r, int g, int b) { return DWORD(r | (g << 8) | (b << 16)); };
    DWORD desktop = 0;
    // Only the two tooltip indices ask the desktop; a missing query or a false answer falls
    // through to the defaults below.
    if ((index == COLOR_INFOBK || index == COLOR_INFOTEXT) && shell::g_sysColors
        && shell::g_sysColors(index, &desktop))
        return desktop;
    switch (index) {
    case COLOR_INFOBK:
        return rgb(255, 255, 225);
    case COLOR_INFOTEXT:
        return 0;
    case 5: // window
        return rgb(255, 255, 255);
    case 15: // button face
        return rgb(236, 233, 216);
    default:
        return 0;
    }
}

HRESULT OleTranslateColor(OLE_COLOR colour, void*, COLORREF* result)
{
    constexpr HRESULT kInvalid = static_cast<HRESULT>(0x80070057);
    COLORREF value = 0;
    switch (colour >> 24) {
    case 0x00:
    case 0x02:
        value = colour & 0x00FFFFFF;
        break;
    case 0x80:
        // The bound tests all 24 low bits, so 0x80000118 is invalid even though its low byte,
        // 0x18, is COLOR_INFOBK.
        if ((colour & 0x00FFFFFF) > 30)
            return kInvalid;
        value = GetSysColor(int(colour & 0xFF));
        break;
    default:
        return kInvalid;
    }
    if (result)
        *result = value;
    return 0;
}

} // namespace win32

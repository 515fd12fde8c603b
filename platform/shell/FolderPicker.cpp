/*
 * Routes the folder picker and the drive-type query through replaceable globals: a backend set
 * with setFolderPickerBackend wins over the desktop library's, and a set query replaces the statfs
 * lookup in GetDriveTypeA. Each setter returns what it replaced, so a caller can put it back.
 */
#include "platform/shell/FolderPicker.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/vfs.h>

#include <utility>

namespace shell {
namespace {

FolderPickerBackend* g_picker = nullptr;
FolderPickerBackend* g_desktop = nullptr;
DriveTypeQuery g_driveType;

// File-system magic numbers of statfs(2).
constexpr long Iso9660Magic = 0x9660;
constexpr long UdfMagic = 0x15013346;
constexpr long NfsMagic = 0x6969;
constexpr long SmbMagic = 0x517B;
constexpr long CifsMagic = 0xFF534D42;
constexpr long Smb2Magic = 0xFE534D42;

} // namespace

QString StartFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QFileInfo(desktop).isDir())
        return desktop;
    return QDir::homePath();
}

QString PickFolder(QWidget* owner, const QString& title)
{
    // The installed backend wins over the desktop's; with neither, an empty path reports a cancel.
    if (FolderPickerBackend* picker = g_picker ? g_picker : g_desktop)
        return picker->pickFolder(owner, title);
    return QString();
}

void setDesktopFolderPickerBackend(FolderPickerBackend* backend) { g_desktop = backend; }

FolderPickerBackend* setFolderPickerBackend(FolderPickerBackend* backend)
{
    return std::exchange(g_picker, backend);
}

DriveTypeQuery setDriveTypeQuery(DriveTypeQuery query)
{
    return std::exchange(g_driveType, std::move(query));
}

} // namespace shell

namespace win32 {

std::uint32_t GetDriveTypeA(const QString& path)
{
    if (shell::g_driveType)
        return shell::g_driveType(path);
    struct statfs info {};
    // An empty path or a failed statfs counts as no root; otherwise f_type is compared as a long
    // against the magic numbers above, and any type not listed is fixed.
    if (path.isEmpty() || statfs(path.toLocal8Bit().constData(), &info) != 0)
        return DRIVE_NO_ROOT_DIR;
    switch (static_cast<long>(info.f_type)) {
    case shell::Iso9660Magic:
    case shell::UdfMagic:
        return DRIVE_CDROM;
    case shell::NfsMagic:
    case shell::SmbMagic:
    case shell::CifsMagic:
    case shell::Smb2Magic:
        return DRIVE_REMOTE;
    default:
        return DRIVE_FIXED;
    }
}

} // namespace win32

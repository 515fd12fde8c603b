#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

// The folder picker and the drive-type query, each behind a seam: the program
// shows a real QFileDialog (it comes with the desktop library), tests script
// the answers. Without either the picker counts as cancelled.
namespace shell {

class FolderPickerBackend
{
public:
    virtual ~FolderPickerBackend() = default;
    // The chosen folder's path, or "" when the user cancels.
    virtual QString pickFolder(QWidget* owner, const QString& title) = 0;
};

// Shows the picker through the installed backend; with none installed the
// real dialog is shown, opened at StartFolder.
QString PickFolder(QWidget* owner, const QString& title);
// Where the real picker opens: the user's desktop folder (the top of the
// shell's folder tree), else the home folder; never the process's current folder.
QString StartFolder();
// Installs a backend (not owned); nullptr restores the real dialog. Returns the previous one.
FolderPickerBackend* setFolderPickerBackend(FolderPickerBackend* backend);
// The real dialog: installed by the desktop library when it is loaded.
void setDesktopFolderPickerBackend(FolderPickerBackend* backend);

} // namespace shell

namespace win32 {

constexpr std::uint32_t DRIVE_UNKNOWN = 0;
constexpr std::uint32_t DRIVE_NO_ROOT_DIR = 1;
constexpr std::uint32_t DRIVE_REMOVABLE = 2;
constexpr std::uint32_t DRIVE_FIXED = 3;
constexpr std::uint32_t DRIVE_REMOTE = 4;
constexpr std::uint32_t DRIVE_CDROM = 5;

// The kind of storage a folder lies on: DRIVE_CDROM for an optical file
// system (iso9660, udf), DRIVE_REMOTE for a network one, DRIVE_NO_ROOT_DIR for
// a path that does not exist, DRIVE_FIXED otherwise.
std::uint32_t GetDriveTypeA(const QString& path);

} // namespace win32

namespace shell {

// Replaces the drive-type query (tests stand in an optical drive); an empty
// function restores the real one. Returns the previous replacement.
using DriveTypeQuery = std::function<std::uint32_t(const QString&)>;
DriveTypeQuery setDriveTypeQuery(DriveTypeQuery query);

} // namespace shell

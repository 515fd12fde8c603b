#pragma once

#include <QString>

// The shell's folder picker.
namespace modFileFolder {

// Shows the folder picker owned by the window hWndOwner (0 for none) with the
// title; the chosen folder's path, or "" when the user cancels.
QString BrowseForFolder(qint32 hWndOwner, const QString& sTitle);

} // namespace modFileFolder

#pragma once

#include <QString>

// The open-file dialog of the helper program.
namespace modFileFolder {

// Filter: display text and pattern pairs, each followed by a NUL; empty for all
// files. Returns the chosen path with blanks at both ends removed, or "Cancel"
// for a cancelled dialog and for every failure.
QString ShowOpenDialog(quint32 OwnerHwnd, const QString& Filter, const QString& Title, bool MultiSelect);

} // namespace modFileFolder

/*
 * Shows the open-file dialog in the current folder and returns the first chosen path, trimmed, or
 * "Cancel" when nothing comes back.
 */
#include "helper/modFileFolder.h"

#include "platform/shell/OpenFileDialog.h"

#include <QDir>

namespace modFileFolder {

QString ShowOpenDialog(quint32 OwnerHwnd, const QString& Filter, const QString& Title, bool MultiSelect)
{
    Q_UNUSED(OwnerHwnd) // the dialog is modal to the program, which has no window of its own
    const QString filter = Filter.isEmpty() ? QStringLiteral("All Files (*.*)") + QChar(0) + QStringLiteral("*") + QChar(0)
                                            : Filter;
    shell::OpenFileRequest request;
    request.title = Title;
    request.initialFolder = QDir::currentPath();
    request.multiSelect = MultiSelect;
    const QStringList parts = filter.split(QChar(0));
    // Parts are taken in display/pattern pairs. The empty piece after the last NUL is left
    // unpaired and dropped, and a pair with no display text is skipped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (!parts[i].isEmpty())
            request.filters.append({parts[i], parts[i + 1]});
    }
    const QString chosen = shell::GetOpenFileName(request).section(QChar(0), 0, 0).trimmed();
    return chosen.isEmpty() ? QStringLiteral("Cancel") : chosen;
}

} // namespace modFileFolder

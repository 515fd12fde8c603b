/*
 * Turns a non-zero window handle into its widget and shows the shell folder picker over it.
 */
#include "mainwindow/modFileFolder.h"

#include "platform/shell/FolderPicker.h"
#include "platform/win/WidgetWindow.h"

namespace modFileFolder {

QString BrowseForFolder(qint32 hWndOwner, const QString& sTitle)
{
    QWidget* owner = hWndOwner ? win::windowWidget(hWndOwner) : nullptr;
    return shell::PickFolder(owner, sTitle);
}

} // namespace modFileFolder

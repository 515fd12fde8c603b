// The shell services' desktop side, installed into the core when this library
// is loaded: the real folder picker and open-file dialog, and the palette's
// tooltip colours.
#include "platform/shell/FolderPicker.h"
#include "platform/shell/OpenFileDialog.h"
#include "platform/shell/SystemInfo.h"

#include <QApplication>
#include <QFileDialog>
#include <QPalette>

namespace shell {
namespace {

bool isWidgetApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

class WidgetFolderPicker final : public FolderPickerBackend
{
public:
    QString pickFolder(QWidget* owner, const QString& title) override
    {
        if (!isWidgetApplication())
            return QString();
        return QFileDialog::getExistingDirectory(owner, title, StartFolder(), QFileDialog::ShowDirsOnly);
    }
};

class WidgetOpenFile final : public OpenFileBackend
{
public:
    QString openFile(const OpenFileRequest& request) override
    {
        // Only a widget application can show a dialog.
        if (!isWidgetApplication())
            return QString();
        QStringList filters;
        for (const auto& [text, pattern] : request.filters)
            filters << QStringLiteral("%1 (%2)").arg(text, pattern);
        QFileDialog dialog(nullptr, request.title, request.initialFolder);
        dialog.setNameFilters(filters);
        dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::DontResolveSymlinks);
        dialog.setOption(QFileDialog::ReadOnly);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    }
};

bool paletteColour(int index, win32::DWORD* colour)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    const QColor c = QGuiApplication::palette().color(index == win32::COLOR_INFOBK ? QPalette::ToolTipBase
                                                                                  : QPalette::ToolTipText);
    *colour = win32::DWORD(c.red() | (c.green() << 8) | (c.blue() << 16));
    return true;
}

// Never destroyed: a dialog may be asked for during exit.
const bool g_installed = [] {
    setDesktopFolderPickerBackend(new WidgetFolderPicker);
    setDesktopOpenFileBackend(new WidgetOpenFile);
    setDesktopSysColors(&paletteColour);
    return true;
}();

} // namespace
} // namespace shell

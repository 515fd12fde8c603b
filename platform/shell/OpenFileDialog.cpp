#include "platform/shell/OpenFileDialog.h"

#include <QApplication>
#include <QFileDialog>

namespace shell {
namespace {

OpenFileBackend* g_backend = nullptr;

QString realDialog(const OpenFileRequest& request)
{
    // Only a widget application can show a dialog.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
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

} // namespace

OpenFileBackend* setOpenFileBackend(OpenFileBackend* backend)
{
    OpenFileBackend* old = g_backend;
    g_backend = backend;
    return old;
}

QString GetOpenFileName(const OpenFileRequest& request)
{
    return g_backend ? g_backend->openFile(request) : realDialog(request);
}

} // namespace shell

#pragma once

#include <QString>
#include <QStringList>

// The open-file dialog. The programs show a real QFileDialog, which comes with
// the desktop library; tests install a scripted backend. Without a backend, and
// in a process without the desktop library or without a screen, the dialog
// counts as cancelled.
namespace shell {

struct OpenFileRequest
{
    QString title;
    // Display text and pattern pairs, e.g. {"FireFox", "firefox"}.
    QList<QPair<QString, QString>> filters;
    QString initialFolder;
    bool multiSelect = false;
};

class OpenFileBackend
{
public:
    virtual ~OpenFileBackend() = default;
    // The chosen path; empty when the user cancelled.
    virtual QString openFile(const OpenFileRequest& request) = 0;
};

// Installs a backend (not owned); nullptr goes back to the real dialog. Returns the previous one.
OpenFileBackend* setOpenFileBackend(OpenFileBackend* backend);
// The real dialog: installed by the desktop library when it is loaded.
void setDesktopOpenFileBackend(OpenFileBackend* backend);

// Shows the dialog; empty when cancelled or when it could not be shown.
QString GetOpenFileName(const OpenFileRequest& request);

} // namespace shell

/*
 * Routes each open-file request to a registered backend; neither pointer is owned, so callers keep
 * a backend alive while it is installed.
 */
#include "platform/shell/OpenFileDialog.h"

namespace shell {
namespace {

OpenFileBackend* g_backend = nullptr;
OpenFileBackend* g_desktop = nullptr;

} // namespace

OpenFileBackend* setOpenFileBackend(OpenFileBackend* backend)
{
    OpenFileBackend* old = g_backend;
    g_backend = backend;
    return old;
}

void setDesktopOpenFileBackend(OpenFileBackend* backend) { g_desktop = backend; }

QString GetOpenFileName(const OpenFileRequest& request)
{
    // An installed backend wins over the desktop one; with neither, the answer is an empty path.
    if (OpenFileBackend* backend = g_backend ? g_backend : g_desktop)
        return backend->openFile(request);
    return QString();
}

} // namespace shell

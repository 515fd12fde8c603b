#include "platform/shell/ShellOpen.h"

#include "platform/shell/ShellExecute.h"

#include <QByteArray>
#include <cstring>

namespace win32 {

std::intptr_t ShellExecuteA(void*, const char* lpOperation, const char* lpFile, const char* lpParameters,
                            const char* lpDirectory, int)
{
    if (lpOperation && *lpOperation && std::strcmp(lpOperation, "open") != 0)
        return 31; // SE_ERR_NOASSOC
    if (!lpFile || !*lpFile)
        return 2;
    // The opener takes the document as its one argument; parameters for the
    // document have no place on that command line and are not passed.
    (void)lpParameters;
    SHELLEXECUTEINFOA info;
    info.lpFile = shell::OpenerProgram;
    info.lpParameters = lpFile;
    info.lpDirectory = lpDirectory;
    return ShellExecuteExA(&info) ? 42 : 2;
}

} // namespace win32

namespace shell {

bool OpenDocument(const QString& target)
{
    const QByteArray bytes = target.toLocal8Bit();
    return win32::ShellExecuteA(nullptr, "open", bytes.constData(), "", "/", win32::SW_SHOWNORMAL) > 32;
}

} // namespace shell

/*
 * ShellEx starts a program through the shell-execute wrapper and, with Wait, polls its process
 * handle until it ends. CancelWait, cleared at each start, lets events pumped during that wait end
 * it.
 */
#include "common/modShellEx.h"

#include "platform/forms/DoEvents.h"
#include "platform/shell/ShellExecute.h"

#include <QFile>

namespace modShellEx {

bool CancelWait = false;

bool ShellEx(const QString& File, const QString& Parameters, int ShowCmd, bool Wait, bool PumpEvents)
{
    // The byte arrays outlive the ShellExecuteExA call that reads their pointers.
    const QByteArray file = QFile::encodeName(File);
    const QByteArray parameters = Parameters.toLocal8Bit();
    const QByteArray directory = QFile::encodeName(GetParentFolder(File));

    win32::SHELLEXECUTEINFOA info;
    info.fMask = win32::SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = file.constData();
    info.lpParameters = parameters.constData();
    info.lpDirectory = directory.constData();
    info.nShow = ShowCmd;

    // Cleared before the start, so a cancel left from an earlier wait can not end this one.
    CancelWait = false;
    const bool started = win32::ShellExecuteExA(&info);

    // Without a process handle there is nothing to wait on, so a refused start returns at once.
    if (Wait && info.hProcess) {
        for (;;) {
            // WAIT_FAILED cannot recover either: stop rather than spin.
            if (win32::WaitForSingleObject(info.hProcess, 10) != win32::WAIT_TIMEOUT)
                break;
            // Events run only after a 10 ms wait timed out, and CancelWait is read after them, so
            // a cancel set by an event acts in the same pass.
            if (PumpEvents)
                forms::DoEvents();
            if (CancelWait) {
                win32::TerminateProcess(info.hProcess, 0);
                break;
            }
        }
    }
    if (info.hProcess)
        win32::CloseHandle(info.hProcess);
    return started;
}

QString GetParentFolder(const QString& path)
{
    // "/tmp/a.txt" gives "/tmp", "/a.txt" gives "/", and "a.txt" gives "a.txt".
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return path;
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

} // namespace modShellEx

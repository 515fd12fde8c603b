#include "platform/shell/ShellOpen.h"

#include "platform/shell/ShellExecute.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QTimer>

#include <cstring>
#include <memory>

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

void OpenDocumentOrTell(const QString& target, std::function<void()> failed, int watchMs)
{
    const QByteArray bytes = target.toLocal8Bit();
    win32::SHELLEXECUTEINFOA info;
    info.fMask = win32::SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = OpenerProgram;
    info.lpParameters = bytes.constData();
    info.lpDirectory = "/";
    if (bytes.isEmpty() || !win32::ShellExecuteExA(&info)) {
        failed();
        return;
    }
    // The opener hands the file on and ends; its exit code says whether
    // anything took it. It is looked at from the event loop, never waited for.
    constexpr int kStepMs = 50;
    auto* poll = new QTimer(QCoreApplication::instance());
    auto left = std::make_shared<int>(watchMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, left, process = info.hProcess, failed] {
        std::uint32_t code = win32::STILL_ACTIVE;
        win32::GetExitCodeProcess(process, &code);
        *left -= kStepMs;
        if (code == win32::STILL_ACTIVE && *left > 0)
            return;
        poll->stop();
        poll->deleteLater();
        win32::CloseHandle(process);
        if (code != win32::STILL_ACTIVE && code != 0)
            failed();
    });
    poll->start(kStepMs);
}

} // namespace shell

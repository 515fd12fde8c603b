/*
 * Picks the runtime folder path from the environment, trims trailing slashes, then makes or
 * inspects the folder. It reports the path together with the first check it fails, or with no
 * problem at all. runtimeFolder reduces that report to the path, or to an empty text.
 */
#include "platform/win/RuntimeFolder.h"

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace win {

namespace {

// An existing or new folder of our own with no access for others.
RuntimeFolderProblem privateFolder(const QByteArray& path)
{
    // EEXIST is let through so that an existing entry still goes on to the checks below; its mode
    // is never changed here.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return RuntimeFolderProblem::CannotMake;
    struct stat st{};
    // lstat does not follow a link, so a link that points to a folder is refused as NotAFolder.
    if (::lstat(path.constData(), &st) != 0)
        return RuntimeFolderProblem::CannotMake;
    if (!S_ISDIR(st.st_mode))
        return RuntimeFolderProblem::NotAFolder;
    if (st.st_uid != ::getuid())
        return RuntimeFolderProblem::OtherOwner;
    if ((st.st_mode & 077) != 0)
        return RuntimeFolderProblem::OpenToOthers;
    return RuntimeFolderProblem::None;
}

} // namespace

RuntimeFolderCheck checkRuntimeFolder()
{
    QByteArray path = qgetenv("HAULWISE_RUNTIME_DIR");
    if (path.isEmpty()) {
        const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
        if (!xdg.isEmpty() && xdg.startsWith('/'))
            path = xdg + "/haulwise";
        else
            path = "/tmp/haulwise-" + QByteArray::number(::getuid());
    }
    RuntimeFolderCheck check;
    if (!path.startsWith('/')) {
        check.path = QString::fromLocal8Bit(path);
        check.problem = RuntimeFolderProblem::NotAbsolute;
        return check;
    }
    // A lone "/" is kept; for example "/run/x//" becomes "/run/x".
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    check.path = QString::fromLocal8Bit(path);
    check.problem = privateFolder(path);
    return check;
}

QString runtimeFolder()
{
    const RuntimeFolderCheck check = checkRuntimeFolder();
    return check.usable() ? check.path : QString();
}

} // namespace win

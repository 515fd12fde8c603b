#include "platform/win/RuntimeFolder.h"

#include <QByteArray>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace win {

namespace {

// An existing or new folder of our own with no access for others.
bool privateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st{};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString runtimeFolder()
{
    QByteArray path = qgetenv("HAULWISE_RUNTIME_DIR");
    if (path.isEmpty()) {
        const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
        if (!xdg.isEmpty() && xdg.startsWith('/'))
            path = xdg + "/haulwise";
        else
            path = "/tmp/haulwise-" + QByteArray::number(::getuid());
    }
    if (!path.startsWith('/'))
        return QString();
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return privateFolder(path) ? QString::fromLocal8Bit(path) : QString();
}

} // namespace win

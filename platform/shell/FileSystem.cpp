/*
 * POSIX helpers: a write loop that survives partial and interrupted writes, errno text in the
 * locale's encoding, and a folder maker that builds missing parents before retrying the child.
 */
#include "platform/shell/FileSystem.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

bool WriteAll(int fd, const char* data, qint64 size)
{
    // A write may take fewer bytes than asked, so data and size advance by n and the loop goes on
    // with the rest.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

QString SystemErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

namespace {

bool isFolder(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool MakeFolderPath(const QByteArray& path, mode_t mode)
{
    if (path.isEmpty())
        return false;
    if (::mkdir(path.constData(), mode) == 0)
        return true;
    if (errno == EEXIST)
        return isFolder(path);
    if (errno != ENOENT)
        return false;
    // Trailing slashes are skipped before the parent is found: for "/a/b/" slash goes from 4 to 3,
    // lastIndexOf gives 2, and "/a" is made first.
    qsizetype slash = path.size() - 1;
    while (slash > 0 && path[slash] == '/')
        --slash;
    slash = path.lastIndexOf('/', slash);
    if (slash <= 0 || !MakeFolderPath(path.left(slash), mode))
        return false;
    return ::mkdir(path.constData(), mode) == 0 || (errno == EEXIST && isFolder(path));
}

} // namespace shell

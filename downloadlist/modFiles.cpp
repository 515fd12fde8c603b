#include "downloadlist/modFiles.h"
#include "platform/shell/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Digits only, small enough to count on from.
bool readCounter(const QString& text, qint64* value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    *value = text.toLongLong();
    return true;
}

QString nextBaseName(const QString& base)
{
    const qsizetype first = base.indexOf(u'_');
    if (first < 0)
        return base + QStringLiteral("_1");
    const qsizetype second = base.indexOf(u'_', first + 1);
    const QString counter = second < 0 ? base.mid(first + 1) : base.mid(first + 1, second - first - 1);
    qint64 n = 0;
    if (readCounter(counter, &n))
        return base.left(first) + u'_' + QString::number(n + 1);
    return base + QStringLiteral("_1");
}

QString nextName(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString folder = slash < 0 ? QString() : path.left(slash + 1);
    const QString file = path.mid(slash + 1);
    const qsizetype dot = file.lastIndexOf(u'.');
    const QString base = dot < 0 ? file : file.left(dot);
    const QString ext = dot < 0 ? QString() : file.mid(dot + 1);
    return folder + nextBaseName(base) + (ext.isEmpty() ? QString() : u'.' + ext);
}

bool isControl(QChar c)
{
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

enum class Claim { Taken, InUse, Failed };

QString cannotOpen(const QString& path, int err)
{
    return QStringLiteral("Can not open \"%1\": %2").arg(path, shell::SystemErrorText(err));
}

// Exclusive and non-blocking. 0, or the errno: EWOULDBLOCK means another claim
// holds the file; anything else that the file system cannot lock.
int lockFile(int fd)
{
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// An existing file may be reused when it is an empty regular file and no
// other claim holds it. Where the file system cannot lock, nothing shows that
// no other claim holds it: it is not reused.
Claim reuseEmpty(const QByteArray& native, int* fd)
{
    // Non-blocking: a pipe under the name must not stall the program.
    *fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (*fd < 0)
        return errno == ELOOP ? Claim::Failed : Claim::InUse;
    struct stat st;
    // Looked at again under the lock: a stopped transfer removes its file
    // before it lets go, and a file without a name would swallow the download.
    if (::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0 && lockFile(*fd) == 0
        && ::fstat(*fd, &st) == 0 && st.st_size == 0 && st.st_nlink > 0) {
        ::fcntl(*fd, F_SETFL, O_WRONLY | O_APPEND);
        return Claim::Taken;
    }
    ::close(*fd);
    *fd = -1;
    return Claim::InUse;
}

// Free for a download: nothing there, or an empty file to reuse.
bool isFree(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    return info.isFile() && info.size() == 0;
}

} // namespace

namespace modFiles {

bool CreateFolderPath(const QString& path)
{
    if (path.isEmpty() || !path.startsWith(u'/'))
        return false;
    return shell::MakeFolderPath(QFile::encodeName(path), 0777);
}

QString GetUniqueFileName(QString& path)
{
    while (!isFree(path))
        path = nextName(path);
    return path;
}

int ClaimUniqueFile(QString& path, QString* errorText)
{
    if (HasControlCharacter(path)) {
        // Above all a NUL: the system would open a shorter name than the one meant.
        *errorText = QStringLiteral("Invalid file name");
        return -1;
    }
    const QString wanted = path;
    for (int tries = 0; tries < ClaimNamesTried; ++tries) {
        const QByteArray native = QFile::encodeName(path);
        int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            const int lockError = lockFile(fd);
            if (lockError != EWOULDBLOCK)
                return fd; // locked, or a file system without locks: the creation alone claims it
            // Another claim found the file empty and locked it first: it is
            // that claim's file now, so it stays.
            ::close(fd);
        } else if (errno != EEXIST) {
            *errorText = cannotOpen(path, errno);
            return -1;
        } else {
            switch (reuseEmpty(native, &fd)) {
            case Claim::Taken:
                return fd;
            case Claim::Failed:
                *errorText = cannotOpen(path, errno);
                return -1;
            case Claim::InUse:
                break;
            }
        }
        path = nextName(path);
    }
    path = wanted;
    *errorText = QStringLiteral("No free file name for \"%1\" after %2 tries").arg(path).arg(ClaimNamesTried);
    return -1;
}

bool HasControlCharacter(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(), isControl);
}

QString RemoveControlCharacters(const QString& text)
{
    if (!HasControlCharacter(text))
        return text;
    QString out = text;
    out.removeIf(isControl);
    return out;
}

QString GetUniqueFileName(const QString& path)
{
    QString candidate = path;
    return GetUniqueFileName(candidate);
}

} // namespace modFiles

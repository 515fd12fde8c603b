#include "platform/shell/InstanceLock.h"

#include <QByteArray>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

bool ensurePrivateFolder(const QByteArray& path)
{
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Someone else's folder, or one others may write to, is no safe place for our sockets.
    return st.st_uid == ::getuid() && (st.st_mode & 0077) == 0;
}

QString lockPath(const QString& name)
{
    const QString folder = UserRuntimeFolder();
    if (folder.isEmpty())
        return {};
    QString safe = name;
    safe.replace(u'/', u'_');
    return folder + u'/' + safe + QStringLiteral(".lock");
}

} // namespace

QString UserRuntimeFolder()
{
    QByteArray base = qgetenv("XDG_RUNTIME_DIR");
    QByteArray folder;
    if (!base.isEmpty() && QDir(QString::fromLocal8Bit(base)).exists()) {
        folder = base + "/haulwise";
    } else {
        base = QDir::tempPath().toLocal8Bit();
        folder = base + "/haulwise-" + QByteArray::number(::getuid());
    }
    return ensurePrivateFolder(folder) ? QString::fromLocal8Bit(folder) : QString();
}

InstanceLock::InstanceLock(const QString& name) : m_path(lockPath(name))
{
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::lock(bool wait)
{
    if (m_fd >= 0)
        return true;
    if (m_path.isEmpty())
        return false;
    const int fd = ::open(m_path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::flock(fd, wait ? LOCK_EX : (LOCK_EX | LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

bool InstanceLock::tryAcquire()
{
    return lock(false);
}

bool InstanceLock::acquire()
{
    return lock(true);
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

bool InstanceLock::isHeldElsewhere(const QString& name)
{
    InstanceLock probe(name);
    if (probe.m_path.isEmpty())
        return false;
    if (probe.tryAcquire()) {
        probe.release();
        return false;
    }
    return true;
}

} // namespace shell

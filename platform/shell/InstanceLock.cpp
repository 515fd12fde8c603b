#include "platform/shell/InstanceLock.h"

#include "platform/win/RuntimeFolder.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {
namespace {

QString lockPath(const QString& name)
{
    const QString folder = win::runtimeFolder();
    if (folder.isEmpty())
        return {};
    QString safe = name;
    safe.replace(u'/', u'_');
    return folder + u'/' + safe + QStringLiteral(".lock");
}

// Opens without blocking (a FIFO under the name would hang an ordinary open)
// and keeps only a regular file.
int openRegular(const QString& path, int flags, InstanceLock::Failure* failure)
{
    const QByteArray native = path.toLocal8Bit();
    flags |= O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = ::open(native.constData(), flags, 0600);
    // A folder the user may not write to can still hold a lock file made
    // earlier: a lock needs no write access.
    if (fd < 0 && (flags & O_CREAT) && (errno == EACCES || errno == EROFS))
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *failure = errno == ELOOP || errno == EISDIR || errno == ENXIO ? InstanceLock::Failure::NotAFile
                                                                       : InstanceLock::Failure::CannotOpen;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *failure = InstanceLock::Failure::NotAFile;
        return -1;
    }
    return fd;
}

} // namespace

InstanceLock::InstanceLock(const QString& name) : m_path(lockPath(name))
{
}

InstanceLock::InstanceLock(const FilePath& file) : m_path(file.path)
{
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::lock(bool wait)
{
    m_failure = Failure::None;
    if (m_fd >= 0)
        return true;
    if (m_path.isEmpty()) {
        m_failure = Failure::CannotOpen;
        return false;
    }
    const int fd = openRegular(m_path, O_RDWR | O_CREAT, &m_failure);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::flock(fd, wait ? LOCK_EX : (LOCK_EX | LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        m_failure = errno == EWOULDBLOCK ? Failure::HeldElsewhere : Failure::NoLocks;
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

bool InstanceLock::publish(const QByteArray& text)
{
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0)
        return false;
    return ::pwrite(m_fd, text.constData(), std::size_t(text.size()), 0) == text.size();
}

QByteArray InstanceLock::published(const QString& name)
{
    return publishedAt(lockPath(name));
}

QByteArray InstanceLock::publishedAt(const QString& path)
{
    if (path.isEmpty())
        return {};
    Failure failure;
    const int fd = openRegular(path, O_RDONLY, &failure);
    if (fd < 0)
        return {};
    char buffer[64];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}

} // namespace shell

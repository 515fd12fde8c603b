#include "platform/shell/InstanceLock.h"

#include "platform/win/RuntimeFolder.h"

#include <QByteArray>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

} // namespace

InstanceLock::InstanceLock(const QString& name) : m_path(lockPath(name))
{
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::lock(bool wait)
{
    m_heldElsewhere = false;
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
        m_heldElsewhere = errno == EWOULDBLOCK;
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
    const QString path = lockPath(name);
    if (path.isEmpty())
        return {};
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    char buffer[64];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, qsizetype(n)) : QByteArray();
}

} // namespace shell

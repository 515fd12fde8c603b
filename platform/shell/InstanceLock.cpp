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

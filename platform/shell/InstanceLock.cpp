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

// The most a published text may hold.
constexpr qsizetype kMaxPublished = 4096;

QString safeName(const QString& name)
{
    QString safe = name;
    safe.replace(u'/', u'_');
    return safe;
}

QString lockPath(const QString& name)
{
    const QString folder = win::runtimeFolder();
    if (folder.isEmpty())
        return {};
    return folder + u'/' + safeName(name) + QStringLiteral(".lock");
}

QByteArray publishedName(const QString& name)
{
    return (safeName(name) + QStringLiteral(".published")).toLocal8Bit();
}

// The runtime folder, opened to publish in or read from; -1 when there is none.
int openRuntimeFolder()
{
    const QString folder = win::runtimeFolder();
    if (folder.isEmpty())
        return -1;
    return ::open(folder.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens for the lock only, without blocking (a FIFO under the name would hang
// an ordinary open), and keeps only a regular file. Read-only: a lock needs no
// write access, and nothing is ever written through the name.
int openRegular(const QString& path, InstanceLock::Failure* failure)
{
    const QByteArray native = path.toLocal8Bit();
    int fd = ::open(native.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    // A folder the user may not write to can still hold a lock file made earlier.
    if (fd < 0 && (errno == EACCES || errno == EROFS))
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

InstanceLock::InstanceLock(const QString& name) : m_name(name), m_path(lockPath(name))
{
}

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::tryAcquire()
{
    m_failure = Failure::None;
    if (m_fd >= 0)
        return true;
    if (m_path.isEmpty()) {
        m_failure = Failure::CannotOpen;
        return false;
    }
    const int fd = openRegular(m_path, &m_failure);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        m_failure = errno == EWOULDBLOCK ? Failure::HeldElsewhere : Failure::NoLocks;
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    if (m_published.size >= 0) {
        const int folder = openRuntimeFolder();
        PublishedText::Withdraw(folder, publishedName(m_name), m_published);
        if (folder >= 0)
            ::close(folder);
        m_published = {};
    }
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
    if (m_fd < 0 || text.size() > kMaxPublished)
        return false;
    const int folder = openRuntimeFolder();
    const bool written = PublishedText::Write(folder, publishedName(m_name), text, &m_published);
    if (folder >= 0)
        ::close(folder);
    return written;
}

QByteArray InstanceLock::published(const QString& name)
{
    const int folder = openRuntimeFolder();
    const QByteArray text = PublishedText::Read(folder, publishedName(name), kMaxPublished);
    if (folder >= 0)
        ::close(folder);
    // Only a holder's text counts: one left by a copy that ended names nothing alive.
    return !text.isEmpty() && isHeldElsewhere(name) ? text : QByteArray();
}

} // namespace shell

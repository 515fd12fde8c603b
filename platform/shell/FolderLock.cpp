#include "platform/shell/FolderLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace shell {

// (NFS emulates flock with byte-range locks, which a folder opened read-only can not take: EBADF.)
bool FolderLock::NoLocksError(int error)
{
    return error == ENOLCK || error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS || error == EINVAL
        || error == EBADF;
}

FolderLock::FolderLock(const QString& folder) : m_folder(folder)
{
}

FolderLock::~FolderLock()
{
    release();
}

bool FolderLock::tryAcquire()
{
    if (m_held)
        return true;
    release();
    m_failure = Failure::None;
    m_error = 0;
    // Opened afresh at every take: the folder that has the name now is the one guarded.
    const int fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_error = errno;
        m_failure = Failure::CannotOpen;
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        m_fd = fd;
        m_held = true;
        return true;
    }
    m_error = errno;
    if (m_error == EWOULDBLOCK) {
        m_failure = Failure::HeldElsewhere;
        m_fd = fd; // kept to read what the holder left
        return false;
    }
    m_failure = NoLocksError(m_error) ? Failure::NoLocks : Failure::CannotOpen;
    ::close(fd);
    return false;
}

void FolderLock::release()
{
    if (m_fd < 0)
        return;
    // Closing the last descriptor of the open folder lets go of the lock.
    ::close(m_fd);
    m_fd = -1;
    m_held = false;
}

} // namespace shell

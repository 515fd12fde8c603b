#pragma once

#include <QString>

// An exclusive lock on a folder itself: flock on the folder, opened
// read-only. It lives on the folder, not on a file in it, so nothing done to
// the names inside (an unlink, a rename, a hard or symbolic link, a mode, a
// FIFO) can take it away or point it elsewhere, and taking it writes nothing.
// The kernel drops it when its holder ends in any way, a kill included.
namespace shell {

class FolderLock
{
public:
    // Why the last take failed.
    enum class Failure {
        None,
        HeldElsewhere, // another open of the folder holds it
        NoLocks,       // the folder's file system can not lock (ENOLCK, EOPNOTSUPP, ...)
        CannotOpen,    // the folder can not be opened (error() says why)
    };

    explicit FolderLock(const QString& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // True for a lock's failure that says the file system has no locks, not
    // that the lock is taken (ENOLCK, EOPNOTSUPP, ENOSYS, EINVAL, EBADF).
    static bool NoLocksError(int error);

    // Takes the lock without waiting; true when this object holds it now.
    bool tryAcquire();
    void release();
    bool isHeld() const { return m_held; }
    Failure failure() const { return m_failure; }
    // The errno of the last failure.
    int error() const { return m_error; }
    QString folder() const { return m_folder; }

    // The folder as opened by the last take: while held, or while found held
    // elsewhere (what the holder left in it is read through this); -1 otherwise.
    int folderFd() const { return m_fd; }

private:
    QString m_folder;
    int m_fd = -1;
    bool m_held = false;
    Failure m_failure = Failure::None;
    int m_error = 0;
};

} // namespace shell

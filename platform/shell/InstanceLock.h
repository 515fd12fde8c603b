#pragma once

#include <QString>

// The named mutex of the single-instance rule, as a lock file in the user's
// private runtime folder (win::runtimeFolder), or at a path of the caller's
// (the lock beside the saved list). The lock is held by an open file
// description (flock), so the kernel drops it when its holder ends in any
// way, a kill included: nothing a dead copy left behind can stop the next start.
namespace shell {

class InstanceLock
{
public:
    // Why the last take failed.
    enum class Failure {
        None,
        HeldElsewhere, // another holder has it
        NoLocks,       // the file system can not lock (ENOLCK, EOPNOTSUPP, ...)
        CannotOpen,    // no lock file can be opened or made there
        NotAFile,      // something other than a regular file has the lock's name
    };

    // The lock of that name in the runtime folder.
    explicit InstanceLock(const QString& name);
    // The lock on the file at a path of the caller's, made when missing.
    struct FilePath
    {
        QString path;
    };
    explicit InstanceLock(const FilePath& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting; true when this object holds it now.
    bool tryAcquire();
    // Takes the lock, waiting while another process holds it.
    bool acquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }
    Failure failure() const { return m_failure; }
    // After a failed take: another holder was the reason, not a lock file
    // that could not be opened.
    bool heldElsewhere() const { return m_failure == Failure::HeldElsewhere; }

    // True while some process (this one included) holds the lock of that name.
    static bool isHeldElsewhere(const QString& name);
    QString path() const { return m_path; }

    // While held: leaves a short text in the lock's file for whoever looks
    // for the holder (the main program's link box), in place of the last one.
    bool publish(const QByteArray& text);
    // The text the holder of the lock of that name (or at that path) left;
    // empty when none, or when the name holds no regular file.
    static QByteArray published(const QString& name);
    static QByteArray publishedAt(const QString& path);

private:
    bool lock(bool wait);

    QString m_path;
    int m_fd = -1;
    Failure m_failure = Failure::None;
};

} // namespace shell

#pragma once

#include "platform/shell/PublishedText.h"

#include <QString>

// The named mutex of the single-instance rule, as a lock file in the user's
// private runtime folder (win::runtimeFolder). The lock is held by an open
// file description (flock), so the kernel drops it when its holder ends in
// any way, a kill included: nothing a dead copy left behind can stop the next
// start. The lock file is opened for the lock only and never written; what
// the holder publishes goes to a file of its own beside it ("<name>.published").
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
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting; true when this object holds it now.
    bool tryAcquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }
    Failure failure() const { return m_failure; }
    // After a failed take: another holder was the reason, not a lock file
    // that could not be opened.
    bool heldElsewhere() const { return m_failure == Failure::HeldElsewhere; }

    // True while some process (this one included) holds the lock of that name.
    static bool isHeldElsewhere(const QString& name);
    QString path() const { return m_path; }

    // While held: leaves a short text beside the lock for whoever looks for
    // the holder (the main program's link box), in place of the last one. It
    // is taken back when the lock is let go.
    bool publish(const QByteArray& text);
    // The text the holder of the lock of that name left; empty when nobody
    // else holds the lock, or nothing readable is there.
    static QByteArray published(const QString& name);

private:
    QString m_name;
    QString m_path;
    int m_fd = -1;
    Failure m_failure = Failure::None;
    PublishedText::Stamp m_published;
};

} // namespace shell

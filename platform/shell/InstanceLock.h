#pragma once

#include <QString>

// The named mutex of the single-instance rule, as a lock file in the user's
// private runtime folder (win::runtimeFolder). The lock is held by an open file description (flock), so the
// kernel drops it when its holder ends in any way, a kill included: nothing a
// dead copy left behind can stop the next start.
namespace shell {

class InstanceLock
{
public:
    explicit InstanceLock(const QString& name);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting; true when this object holds it now.
    bool tryAcquire();
    // Takes the lock, waiting while another process holds it.
    bool acquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }
    // After a failed take: another holder was the reason, not a lock file
    // that could not be opened.
    bool heldElsewhere() const { return m_heldElsewhere; }

    // True while some process (this one included) holds the lock of that name.
    static bool isHeldElsewhere(const QString& name);
    QString path() const { return m_path; }

    // While held: leaves a short text in the lock's file for whoever looks
    // for the holder (the main program's link box), in place of the last one.
    bool publish(const QByteArray& text);
    // The text the holder of the lock of that name left; empty when none.
    static QByteArray published(const QString& name);

private:
    bool lock(bool wait);

    QString m_path;
    int m_fd = -1;
    bool m_heldElsewhere = false;
};

} // namespace shell

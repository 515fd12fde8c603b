#include "mainwindow/ListGuard.h"

#include "common/LinkHandoff.h"
#include "platform/shell/TerminationRequest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>

#include <algorithm>

#include <sys/stat.h>

namespace {

// How long a start tries to reach the copy that holds the guard, or to take
// the guard from one that is closing.
constexpr qint64 kHandOverMs = 15000;
// How long a published socket may stay gone before the copy counts as
// unreachable: a copy that has just taken the guard replaces a dead one's text at once.
constexpr qint64 kGoneMs = 3000;
constexpr int kRetryMs = 100;
// The longest one question to that copy may take, and the shortest within the window.
constexpr qint64 kQuestionMs = 10000;
constexpr qint64 kLastQuestionMs = 1000;
constexpr int kPublishRetryMs = 2000;
// How often the path is looked at where no watch sees a change: a stat each time.
constexpr int kPathCheckMs = 3000;

} // namespace

ListGuard::ListGuard(const QString& folder) : m_lock(folder)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(kPublishRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ListGuard::check);
    m_pathCheck.setInterval(kPathCheckMs);
    connect(&m_pathCheck, &QTimer::timeout, this, &ListGuard::checkPath);
}

ListGuard::~ListGuard()
{
    // Taken back before the guard goes: a later start never finds it naming a copy that has let go.
    if (m_published)
        shell::PublishedText::Withdraw(m_lock.folderFd(), PublicationName, m_written);
}

ListGuard::Outcome ListGuard::Take(const QString& command)
{
    QElapsedTimer waited;
    waited.start();
    QByteArray goneText;
    QElapsedTimer goneFor;
    for (;;) {
        if (m_lock.tryAcquire())
            return Outcome::Guarded;
        switch (m_lock.failure()) {
        case shell::FolderLock::Failure::NoLocks: return Outcome::Unguarded;
        case shell::FolderLock::Failure::HeldElsewhere: break;
        default: return Outcome::CannotOpen;
        }
        // Read only while another copy holds the guard: then the text is that copy's, or
        // one it has not replaced yet, which the socket's answer tells apart.
        const QByteArray text =
            shell::PublishedText::Read(m_lock.folderFd(), PublicationName, LinkHandoff::MaxRunningCopyText);
        const LinkHandoff::RunningCopy copy = LinkHandoff::RunningCopy::fromText(text);
        // A question to a copy that can not take it (a socket whose queue
        // stays full) ends with the window.
        const LinkHandoff::Reach reach = LinkHandoff::Check(
            copy, int(std::clamp(kHandOverMs - waited.elapsed(), kLastQuestionMs, kQuestionMs)));
        if (shell::terminationPending())
            return Outcome::Terminated;
        if (reach == LinkHandoff::Reach::LinkBox) {
            if (command.isEmpty()) {
                LinkHandoff::AskToShow(copy);
                return Outcome::Running;
            }
            // A copy that ended before it took the text answers 0: tried again.
            if (LinkHandoff::Send(copy, command))
                return Outcome::HandedOver;
            if (shell::terminationPending())
                return Outcome::Terminated;
        }
        if (copy.isValid() && reach == LinkHandoff::Reach::Gone) {
            if (text != goneText) {
                goneText = text;
                goneFor.start();
            } else if (goneFor.elapsed() > kGoneMs) {
                return Outcome::Unreachable;
            }
        } else {
            goneText.clear();
        }
        if (waited.elapsed() > kHandOverMs)
            return Outcome::Unreachable;
        if (!shell::sleepUnlessTerminated(kRetryMs))
            return Outcome::Terminated;
    }
}

bool ListGuard::Publish(qint32 linkBox)
{
    if (!m_lock.isHeld())
        return false;
    const LinkHandoff::RunningCopy copy = LinkHandoff::RunningCopy::thisProcess(linkBox);
    if (!copy.isValid())
        return false;
    m_text = copy.toText();
    watch();
    return write();
}

shell::FolderLock::Failure ListGuard::TryTake()
{
    return m_lock.tryAcquire() ? shell::FolderLock::Failure::None : m_lock.failure();
}

bool ListGuard::NamesHeldFolder() const
{
    struct stat there{};
    struct stat held{};
    return m_lock.isHeld() && ::stat(QFile::encodeName(m_lock.folder()).constData(), &there) == 0
        && ::fstat(m_lock.folderFd(), &held) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

void ListGuard::WatchPath(std::function<void()> moved)
{
    m_moved = std::move(moved);
    watch();
    m_pathCheck.start();
}

void ListGuard::watch()
{
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& changed) {
            // Whatever happens in the folder, the publication is looked at again.
            if (changed == m_lock.folder() && !m_retry.isActive())
                check();
            checkPath();
        });
        m_watcher->addPath(m_lock.folder());
    }
    // A folder removed or renamed away shows in its parent.
    const QString parent = QFileInfo(QDir::cleanPath(m_lock.folder())).absolutePath();
    if (m_moved && parent != QDir::cleanPath(m_lock.folder()) && !m_watcher->directories().contains(parent))
        m_watcher->addPath(parent);
}

void ListGuard::checkPath()
{
    if (m_moved && m_lock.isHeld() && !NamesHeldFolder())
        m_moved();
}

bool ListGuard::write()
{
    m_published = shell::PublishedText::Write(m_lock.folderFd(), PublicationName, m_text, &m_written);
    return m_published;
}

void ListGuard::check()
{
    if (!m_lock.isHeld() || m_text.isEmpty())
        return;
    if (m_published && shell::PublishedText::Holds(m_lock.folderFd(), PublicationName, m_written))
        return;
    // Removed, replaced, linked, its mode changed, or never written: put back.
    // A name that can not be taken now (a folder under it) is tried again later.
    if (!write())
        m_retry.start();
}

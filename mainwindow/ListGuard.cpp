#include "mainwindow/ListGuard.h"

#include "common/LinkHandoff.h"
#include "platform/shell/TerminationRequest.h"

#include <QElapsedTimer>
#include <QFileSystemWatcher>

#include <algorithm>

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

} // namespace

ListGuard::ListGuard(const QString& folder) : m_lock(folder)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(kPublishRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ListGuard::check);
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
    if (!m_watcher) {
        // Whatever happens in the folder, the publication is looked at again.
        m_watcher = new QFileSystemWatcher(this);
        m_watcher->addPath(m_lock.folder());
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!m_retry.isActive())
                check();
        });
    }
    return write();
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

#pragma once

#include "platform/shell/FolderLock.h"
#include "platform/shell/PublishedText.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QFileSystemWatcher;

// The guard of the saved list: one running copy per data folder, whatever
// session or runtime folder each start names. It is a lock on the data folder
// itself, held for the copy's whole life, so nothing done to the files inside
// can take it away. Beside it the copy publishes how its link box is reached
// from any session (a LinkHandoff::RunningCopy text under PublicationName),
// and puts that back whenever something in the folder removes or changes it.
// The guard holds the folder, while the user means its path: the copy is told
// when the path may no longer name the folder it holds (WatchPath).
class ListGuard : public QObject
{
public:
    enum class Outcome {
        Guarded,     // this copy holds the guard
        Unguarded,   // the folder's file system can not lock: nothing guards the list
        HandedOver,  // the copy that holds it took the command line
        Running,     // no command line: the copy that holds it was asked to show itself
        Unreachable, // a copy holds it, and could not be reached in time
        CannotOpen,  // the data folder can not be opened (Error() says why)
        Terminated,  // a termination request ended the wait
    };

    static constexpr char PublicationName[] = "running-copy";

    explicit ListGuard(const QString& folder);
    ~ListGuard() override;

    // Takes the guard; while another copy holds it, hands it the command line
    // (or, without one, asks it to show itself). A copy that is starting and
    // has not published yet, or is closing, is waited for a bounded time, and
    // the guard is taken when it comes free; a termination request ends the wait.
    Outcome Take(const QString& command);
    // Takes the guard when it is free, without waiting or asking anyone; the
    // failure otherwise (HeldElsewhere when another copy holds it).
    shell::FolderLock::Failure TryTake();
    // While guarded: publishes the link box for starts of other sessions.
    bool Publish(qint32 linkBox);

    // True while the folder's path names the folder this guard holds. A path
    // replaced by a link to another folder names that other folder.
    bool NamesHeldFolder() const;
    // Calls moved whenever the path may have stopped naming the held folder:
    // on a change in the folder or in its parent, and every few seconds for
    // what no watch sees (the parent itself moved). moved is called from
    // inside the guard's own handlers: it must not delete the guard there.
    void WatchPath(std::function<void()> moved);

    QString Folder() const { return m_lock.folder(); }
    int Error() const { return m_lock.error(); }

private:
    bool write();
    void check();
    void watch();
    void checkPath();

    shell::FolderLock m_lock;
    QByteArray m_text; // what is published, empty before Publish
    shell::PublishedText::Stamp m_written;
    bool m_published = false;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_retry; // after a publication failed, the next try
    std::function<void()> m_moved;
    QTimer m_pathCheck;
};

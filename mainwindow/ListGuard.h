#pragma once

#include "platform/shell/FolderLock.h"
#include "platform/shell/PublishedText.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QFileSystemWatcher;

// The guard of the saved list: one running copy per data folder, whatever
// session or runtime folder each start names. It is a lock on the data folder
// itself, held for the copy's whole life, so nothing done to the files inside
// can take it away. Beside it the copy publishes how its link box is reached
// from any session (a LinkHandoff::RunningCopy text under PublicationName),
// and puts that back whenever something in the folder removes or changes it.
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
    // While guarded: publishes the link box for starts of other sessions.
    bool Publish(qint32 linkBox);

    QString Folder() const { return m_lock.folder(); }
    int Error() const { return m_lock.error(); }

private:
    bool write();
    void check();

    shell::FolderLock m_lock;
    QByteArray m_text; // what is published, empty before Publish
    shell::PublishedText::Stamp m_written;
    bool m_published = false;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_retry; // after a publication failed, the next try
};

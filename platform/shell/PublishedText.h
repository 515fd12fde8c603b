#pragma once

#include <QByteArray>

#include <sys/types.h>

// A short text a process leaves in a folder for other processes to read (the
// running copy's link box beside its lock). It is written only as a new file,
// made exclusively under a fresh name and renamed over whatever had the name:
// no write ever goes through a name someone else put there (a link to another
// file, a FIFO). It is read only from a regular file of bounded size, opened
// without following a link and without blocking. The folder is given as an
// open handle, so the text goes where the caller's lock is.
namespace shell::PublishedText {

// The file a write made, to tell later whether the name still holds it as written.
struct Stamp
{
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t size = -1;
    // Its change time: a write, a mode or a link made since moves it.
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;
};

// Puts text under name in the folder open as folderFd (mode 0600). False when
// no file could be made or renamed into place (the name is then left as it
// was), or when each file renamed in turned out not to be what name held
// afterwards (something else renamed over its fresh name on the way in; what
// took its place is neither followed nor removed).
bool Write(int folderFd, const QByteArray& name, const QByteArray& text, Stamp* written = nullptr);
// True while name holds the file written, changed in no way since.
bool Holds(int folderFd, const QByteArray& name, const Stamp& written);
// The text under name; empty when there is no regular file of at most
// maxSize bytes that can be read.
QByteArray Read(int folderFd, const QByteArray& name, qsizetype maxSize);
// Removes name when it still holds the file written.
void Withdraw(int folderFd, const QByteArray& name, const Stamp& written);

} // namespace shell::PublishedText

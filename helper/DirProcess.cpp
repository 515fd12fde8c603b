/*
 * Copies and deletes folder trees with raw system calls, so that a symbolic link is seen as itself
 * and never as what it points to. kindOf and listFolder classify and list a folder's entries;
 * DeleteDir and copyTree build their walks on these. DeleteDir walks with a stack of pending
 * folders and unlinks files before it removes each folder. CopyDir first clears the target, then
 * copyTree rebuilds it folder by folder. Failures of folder work throw HelperError with the
 * system's error text, while a single file that fails to copy is passed over.
 */
#include "helper/DirProcess.h"

#include "platform/shell/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Kind { Missing, File, Folder, Link };

Kind kindOf(const QString& path)
{
    struct stat st {};
    // lstat rather than stat, so a link to a folder is reported as Link and a broken link is not
    // reported as Missing.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Kind::Missing;
    if (S_ISLNK(st.st_mode))
        return Kind::Link;
    return S_ISDIR(st.st_mode) ? Kind::Folder : Kind::File;
}

// The visible entries of a folder, split into subfolders and the rest, each in
// alphabetical order. Links count with the files: they are never entered.
void listFolder(const QString& folder, QStringList* subfolders, QStringList* files)
{
    const QDir dir(folder);
    if (!dir.exists())
        throw HelperError(QStringLiteral("Path not found: %1").arg(folder));
    // QDir::System also lists broken links and special files, so each of them is sorted into files
    // and either unlinked or skipped.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // Hidden entries are left in place, so removing the folder that holds them later fails.
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        if (kindOf(path) == Kind::Folder)
            subfolders->append(path);
        else
            files->append(path);
    }
}

// Paths are compared as the file system does: exactly, with the closing "/" ignored.
QString normalized(const QString& path)
{
    QString p = QDir::cleanPath(path);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

void removeEntry(const QString& path)
{
    // unlink removes files and links alike; for a link only the link goes, never the thing it
    // points to.
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        throw HelperError(QStringLiteral("Permission denied: %1 (%2)").arg(path, shell::SystemErrorText(errno)));
}

void makeFolder(const QString& path)
{
    // Fails when the path already exists, which CopyDir relies on to detect an existing target.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        throw HelperError(QStringLiteral("Path/File access error: %1 (%2)").arg(path, shell::SystemErrorText(errno)));
}

// Copies one regular file over whatever stands at target; false when it could not.
bool copyFile(const QString& source, const QString& target)
{
    // O_NOFOLLOW makes the open fail on a link, so only a real file at the source is read.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    // A link standing at the target is replaced, never written through.
    if (kindOf(target) == Kind::Link)
        ::unlink(QFile::encodeName(target).constData());
    // The source's permission bits apply only when the file is created here; an existing target
    // keeps its own.
    const int out = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                           st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            // A read interrupted by a signal is retried instead of being taken as a failure.
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (!shell::WriteAll(out, buffer, n)) {
            ok = false;
            break;
        }
    }
    ::close(in);
    // A delayed write error can surface only at close, so its result counts toward success.
    ok = ::close(out) == 0 && ok;
    return ok;
}

} // namespace

void DirProcess::DeleteDir(const QString& Directory)
{
    const QString top = normalized(Directory);
    if (kindOf(top) != Kind::Folder)
        throw HelperError(QStringLiteral("Path not found: %1").arg(Directory));
    // Depth first with an explicit stack, so a deep tree cannot exhaust ours.
    QStringList pending{top};
    // A folder is revisited and listed again after each subfolder goes. For example, with top
    // holding a/ and b/: top pushes a, a is removed and popped, top then pushes b, b is removed,
    // and top itself goes last.
    while (!pending.isEmpty()) {
        const QString current = pending.last();
        QStringList subfolders, files;
        listFolder(current, &subfolders, &files);
        for (const QString& file : files)
            removeEntry(file);
        if (!subfolders.isEmpty()) {
            pending.append(subfolders.first());
            continue;
        }
        // Fails when hidden entries remain inside; the error is thrown and the pending folders
        // stay.
        if (::rmdir(QFile::encodeName(current).constData()) != 0)
            throw HelperError(QStringLiteral("Path/File access error: %1 (%2)").arg(current, shell::SystemErrorText(errno)));
        pending.removeLast();
    }
}

void DirProcess::CopyDir(const QString& OriginalDir, const QString& NewDir)
{
    const QString source = normalized(OriginalDir);
    const QString target = normalized(NewDir);
    bool restarted = false;
    for (;;) {
        try {
            // On the first pass a missing target is made, only to be deleted at once; an existing
            // one makes makeFolder throw, and the retry then deletes it.
            if (!restarted)
                makeFolder(target);
            DeleteDir(target);
            copyTree(source, target, target);
            return;
        } catch (const HelperError&) {
            if (restarted)
                throw;
            restarted = true;
        }
    }
}

void DirProcess::copyTree(const QString& source, const QString& target, const QString& newDir)
{
    // Throws when the target exists, which CopyDir prevents by deleting it first.
    makeFolder(target);
    QStringList subfolders, files;
    listFolder(source, &subfolders, &files);
    for (const QString& file : files) {
        if (kindOf(file) != Kind::File)
            continue; // links and devices are no files to copy
        // The result is ignored: a file that fails here, such as a device that copyFile rejects,
        // is simply missing from the copy.
        copyFile(file, target + QLatin1Char('/') + QFileInfo(file).fileName());
    }
    for (const QString& sub : subfolders) {
        // A target inside the source is never copied into itself.
        if (normalized(sub) == newDir)
            continue;
        copyTree(sub, target + QLatin1Char('/') + QFileInfo(sub).fileName(), newDir);
    }
}

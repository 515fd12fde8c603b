#include "downloadlist/modDownSession.h"
#include "common/AppTexts.h"
#include "platform/shell/FileSystem.h"
#include "platform/shell/FolderLock.h"

#include "downloadlist/LinkWindow.h"
#include "platform/forms/MsgBox.h"
#include "downloadlist/TextBlanks.h"
#include "downloadlist/modFiles.h"
#include "downloadlist/modMain.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {


const QString kTitle = AppTexts::Title;

QString systemError(const QString& what, const QString& path, int err)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, shell::SystemErrorText(err));
}

const QString kCorrupted = QStringLiteral("LinkList.tp is corrupted, Last saved list will not be loaded");

// Set while a saved list that failed to load could not be moved aside: no
// save may replace or remove it then.
bool g_damagedInPlace = false;

void showCorrupted()
{
    forms::MsgBox(kCorrupted, forms::vbCritical, kTitle);
}

bool syncFolder(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL; // some file systems cannot sync a folder
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = syncFolder(fd);
    ::close(fd);
    return ok;
}

// A line of the saved list never holds a CR LF pair: the loader would read it
// as two lines. Lone CRs and LFs are kept.
QString withoutLineEnds(const QString& text)
{
    if (!text.contains(QLatin1String("\r\n")))
        return text;
    QString out = text;
    while (out.contains(QLatin1String("\r\n")))
        out.remove(QLatin1String("\r\n"));
    return out;
}

// The temporary files of the save: the saved list's name, ".new." and this
// many letters or digits, fresh for each save.
const QLatin1String kTempInfix(".new.");
constexpr int kTempRandomLength = 12;

QString randomTempName(const QString& target)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString name = target + kTempInfix;
    for (int i = 0; i < kTempRandomLength; ++i)
        name += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(int(sizeof kLetters) - 1)]);
    return name;
}

bool isTempName(const QString& name, const QString& targetName)
{
    if (name.size() != targetName.size() + kTempInfix.size() + kTempRandomLength || !name.startsWith(targetName)
        || QStringView(name).mid(targetName.size(), kTempInfix.size()) != kTempInfix)
        return false;
    const QStringView random = QStringView(name).right(kTempRandomLength);
    return std::all_of(random.begin(), random.end(),
                       [](QChar c) { return c.unicode() < 0x80 && std::isalnum(int(c.unicode())); });
}

// On a file system without locks no save's hold shows: a temporary file
// nobody wrote to for this long is a killed save's. A save writes its file in
// chunks, each moving the modification time, and its longest pause (the sync
// before the rename) takes seconds, on a slow share minutes; an hour leaves
// room for that and for clocks of a share's server and this machine that
// differ by some minutes. A save that stalled longer (a machine suspended in
// the middle) finds its file gone and fails, and is reported: its list is
// still in memory for the next save.
constexpr time_t kLeftoverAgeSeconds = 3600;

// Removes name from the folder dirFd when it is what a killed save left: a
// regular file that is this user's, has no other name and that no save holds
// any more (each save keeps its file locked; where the file system can not
// lock, that nobody wrote to for an hour).
void removeLeftoverFile(int dirFd, const char* name)
{
    struct stat seen;
    if (::fstatat(dirFd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode))
        return;
    const int fd = ::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st;
    struct stat now;
    const auto unused = [&] {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        return shell::FolderLock::NoLocksError(errno) && st.st_mtime < std::time(nullptr) - kLeftoverAgeSeconds;
    };
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()
        && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino && unused()
        && ::fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev
        && now.st_ino == st.st_ino)
        ::unlinkat(dirFd, name, 0);
    ::close(fd);
}

// Removes what saves that were killed left behind: regular files of the
// temporary-name pattern that are this user's, have no other name and that no
// save holds any more. Whatever else has such a name stays.
void removeLeftovers(const QString& target)
{
    const QFileInfo info(target);
    const QString targetName = info.fileName();
    const QStringList names = QDir(info.absolutePath())
                                  .entryList({targetName + kTempInfix + u'*'},
                                             QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (isTempName(name, targetName))
            removeLeftoverFile(AT_FDCWD, QFile::encodeName(info.absolutePath() + u'/' + name).constData());
    }
}

// The folder a save puts its new file in for its rename into place: a fresh
// temporary name with this after it. Nothing can be renamed over a folder but
// a folder, so no link takes the new file's place in the moment before.
const QLatin1String kStageSuffix(".dir");

// Removes the folders of saves killed at that moment: this user's, emptied
// of a leftover file, and only when empty then.
void removeLeftoverStages(const QString& target)
{
    const QFileInfo info(target);
    const QString targetName = info.fileName();
    const QByteArray inside = QFile::encodeName(targetName);
    const QStringList names = QDir(info.absolutePath())
                                  .entryList({targetName + kTempInfix + u'*' + kStageSuffix},
                                             QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (!isTempName(name.chopped(kStageSuffix.size()), targetName))
            continue;
        const QByteArray native = QFile::encodeName(info.absolutePath() + u'/' + name);
        const int dir = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0)
            continue;
        struct stat st;
        if (::fstat(dir, &st) == 0 && st.st_uid == ::geteuid()) {
            removeLeftoverFile(dir, inside.constData());
            ::rmdir(native.constData());
        }
        ::close(dir);
    }
}

// How one attempt at putting a new file in place ended.
enum class Put {
    Done,      // the name holds the new file
    Displaced, // something else took the new file's place on its way in: write it again
    Failed,    // errno-level failure, said in error()
};

// Writes a new file in a folder and renames it over name once it is complete
// and on disk, so that name is always either the old file or the whole new
// one. Lines go out in chunks as they are made. All names are taken relative
// to the folder's handle, opened once by the caller.
//
// The file is written without a name where the file system allows, and gets
// one only for the rename, inside a private folder of its own (the stage)
// made for that moment: nothing that watches the folder for new files can
// rename a link over it there. Elsewhere it is made in the stage at once.
class ReplacingWriter
{
public:
    ReplacingWriter(int folderFd, const QString& folder, const QString& name)
        : m_folderFd(folderFd), m_folder(folder), m_target(folder + u'/' + name), m_name(QFile::encodeName(name))
    {
        m_fd = ::openat(folderFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        m_unnamed = m_fd >= 0;
        if (!m_unnamed && makeStage()) {
            m_fd = ::openat(m_stageFd, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (m_fd < 0)
                fail(QStringLiteral("Can not create"), stagedPath());
        }
        // Held while it is written: a later save never takes it for a leftover.
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX | LOCK_NB);
        m_buffer.reserve(kChunk + 4096);
    }
    ~ReplacingWriter()
    {
        if (m_stageFd >= 0) {
            if (m_fd >= 0 && holds(m_stageFd, m_name, m_fd))
                ::unlinkat(m_stageFd, m_name.constData(), 0);
            // Only the stage this save made goes, and only when empty.
            if (holds(m_folderFd, m_stageName, m_stageFd))
                ::unlinkat(m_folderFd, m_stageName.constData(), AT_REMOVEDIR);
            ::close(m_stageFd);
        }
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    void line(const QString& text)
    {
        m_buffer += withoutLineEnds(text).toLocal8Bit();
        m_buffer += "\r\n";
        if (m_buffer.size() >= kChunk)
            flush();
    }

    // Puts the file in place and checks that name holds it then: something
    // renamed over the new file meanwhile (a link to another file, say) must
    // never become the list. What took its place is neither removed nor
    // followed. Displaced: write it again.
    Put commit()
    {
        flush();
        if (!ok())
            return Put::Failed;
        if (::fsync(m_fd) != 0)
            return fail(QStringLiteral("Can not write"), stagedPath());
        if (m_unnamed && !linkIntoStage())
            return ok() ? Put::Displaced : Put::Failed;
        // Something renamed over it meanwhile is not put in place: the saved
        // list stays as it was.
        if (!holds(m_stageFd, m_name, m_fd))
            return Put::Displaced;
        if (::renameat(m_stageFd, m_name.constData(), m_folderFd, m_name.constData()) != 0) {
            if (errno == ENOENT)
                return Put::Displaced;
            return fail(QStringLiteral("Can not replace"), m_target);
        }
        // The descriptor stays open until this check: the file's inode can not
        // be handed to another file before it.
        if (!holds(m_folderFd, m_name, m_fd))
            return Put::Displaced;
        if (!syncFolder(m_folderFd))
            return fail(QStringLiteral("Can not write"), m_folder);
        return Put::Done;
    }

private:
    static constexpr qsizetype kChunk = 1 << 16;
    static constexpr int kNameTries = 100;

    // Whether name in the folder dirFd is the file or folder open as fd.
    static bool holds(int dirFd, const QByteArray& name, int fd)
    {
        struct stat named;
        struct stat open;
        return dirFd >= 0 && !name.isEmpty() && ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev && named.st_ino == open.st_ino;
    }

    QString stagedPath() const
    {
        if (m_stageName.isEmpty())
            return m_folder;
        return m_folder + u'/' + QFile::decodeName(m_stageName) + u'/' + QFile::decodeName(m_name);
    }

    // A new private folder under a fresh name, made exclusively.
    bool makeStage()
    {
        for (int tries = 0; tries < kNameTries; ++tries) {
            m_stageName = QFile::encodeName(randomTempName(QFile::decodeName(m_name)) + kStageSuffix);
            if (::mkdirat(m_folderFd, m_stageName.constData(), 0700) == 0) {
                m_stageFd =
                    ::openat(m_folderFd, m_stageName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (m_stageFd >= 0)
                    return true;
                break;
            }
            if (errno != EEXIST)
                break;
        }
        fail(QStringLiteral("Can not create"), m_folder + u'/' + QFile::decodeName(m_stageName));
        m_stageName.clear();
        return false;
    }

    // Gives the unnamed file its name in a new stage, right before the rename.
    // False, with ok() still true, when the stage was taken away meanwhile.
    bool linkIntoStage()
    {
        if (!makeStage())
            return false;
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
        if (::linkat(AT_FDCWD, self.constData(), m_stageFd, m_name.constData(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        // Without /proc: the same by the descriptor itself, where that is allowed.
        if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0
            && ::linkat(m_fd, "", m_stageFd, m_name.constData(), AT_EMPTY_PATH) == 0)
            return true;
        if (errno == ENOENT || errno == EEXIST)
            return false;
        fail(QStringLiteral("Can not create"), stagedPath());
        return false;
    }

    Put fail(const QString& what, const QString& path)
    {
        if (m_error.isEmpty())
            m_error = systemError(what, path, errno);
        return Put::Failed;
    }

    void flush()
    {
        if (!ok() || m_buffer.isEmpty())
            return;
        if (!shell::WriteAll(m_fd, m_buffer.constData(), m_buffer.size()))
            fail(QStringLiteral("Can not write"), stagedPath());
        m_buffer.resize(0);
    }

    int m_folderFd;
    QString m_folder;
    QString m_target;
    QByteArray m_name;
    bool m_unnamed = false;
    int m_fd = -1;
    QByteArray m_stageName; // the stage's name in the folder; empty before it is made
    int m_stageFd = -1;
    QByteArray m_buffer;
    QString m_error;
};

// Renames from to to unless something is there already.
bool renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without that flag: a second name, then the first goes.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

// Moves a saved list that did not load out of the way of the next save, under
// the first free of "LinkList.tp.damaged", "LinkList.tp.damaged.1", ...
// Empty when it could not be moved, with the reason in errorText.
QString keepDamaged(const QString& path, QString* errorText)
{
    const QByteArray from = QFile::encodeName(path);
    for (int n = 0;; ++n) {
        const QString kept = path + QStringLiteral(".damaged") + (n == 0 ? QString() : u'.' + QString::number(n));
        if (renameNoReplace(from, QFile::encodeName(kept))) {
            syncFolder(QFileInfo(path).absolutePath());
            return kept;
        }
        if (errno != EEXIST) {
            *errorText = shell::SystemErrorText(errno);
            return {};
        }
    }
}

// The corrupted-list message, with where the damaged list went. Quietly: the
// same words on the error output, for a save that must not ask anything.
void showCorruptedAndKeep(const QString& path, bool quiet)
{
    QString error;
    const QString kept = keepDamaged(path, &error);
    g_damagedInPlace = kept.isEmpty();
    if (quiet) {
        qWarning().noquote() << kCorrupted + (kept.isEmpty() ? QStringLiteral("; it is left as it is: ") + error
                                                             : QStringLiteral("; it is kept as ") + kept);
        return;
    }
    if (kept.isEmpty()) {
        forms::MsgBox(kCorrupted + QStringLiteral("\r\n\r\nIt could not be moved aside (%1); it is left as it is "
                                                  "and the list will not be saved over it.")
                                       .arg(error),
                      forms::vbCritical, kTitle);
    } else {
        forms::MsgBox(kCorrupted + QStringLiteral("\r\n\r\nThe damaged list is kept as \"%1\".").arg(kept),
                      forms::vbCritical, kTitle);
    }
}

enum class SavedFile { Missing, Read, Unusable };

// Far beyond any list a user keeps; a bigger file is no saved list.
constexpr qint64 kMaxSavedListBytes = qint64(256) << 20;

// Reads the saved list only when it is a regular file of sane size, opened
// without blocking: a FIFO or a device under its name must neither hang nor
// swamp the program.
SavedFile readSavedList(const QString& path, QByteArray* bytes, struct stat* read = nullptr)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? SavedFile::Missing : SavedFile::Unusable;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxSavedListBytes;
    if (read)
        *read = st;
    if (ok) {
        bytes->resize(qsizetype(st.st_size));
        qsizetype done = 0;
        // The size is known; a file that grows meanwhile is read no further.
        while (done < bytes->size()) {
            const ssize_t n = ::read(fd, bytes->data() + done, std::size_t(bytes->size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) { // an error, or the file got shorter
                ok = false;
                break;
            }
            done += n;
        }
    }
    ::close(fd);
    return ok ? SavedFile::Read : SavedFile::Unusable;
}

bool removeFile(const QString& target, QString* errorText)
{
    if (::unlink(QFile::encodeName(target).constData()) != 0) {
        if (errno == ENOENT)
            return true;
        *errorText = systemError(QStringLiteral("Can not remove"), target, errno);
        return false;
    }
    syncFolder(QFileInfo(target).absolutePath());
    return true;
}

// Tries at putting a new list in place while something else keeps taking its
// place: each try writes the whole list afresh.
constexpr int kPutTries = 10;

enum class Written { Done, Failed, Stale };

// Writes the list's records to a new file that replaces the saved list; gives
// up before the replacement, as Stale, when stale() says so then.
Written writeList(int sites, QString* errorText, const std::function<bool()>& stale)
{
    const QString folder = modMain::DataFolder();
    const QString name = QFileInfo(modDownSession::LinkListFile()).fileName();
    const int folderFd = modMain::OpenDataFolder();
    if (folderFd < 0) {
        *errorText = systemError(QStringLiteral("Can not open"), folder, errno);
        return Written::Failed;
    }
    Put put = Put::Failed;
    for (int attempt = 0; attempt < kPutTries; ++attempt) {
        ReplacingWriter out(folderFd, folder, name);
        for (int site = 1; site <= sites && out.ok(); ++site) {
            for (LinkCursor c = modDownSession::GetSiteItems(site); !c.Eof() && out.ok(); c.MoveNext()) {
                const LinkItem item = c.Record();
                out.line(QString::number(item.ItemID));
                out.line(item.LinkURL);
                out.line(item.LocalFile);
                out.line(item.Status);
                out.line(item.FileSize);
                out.line(item.LocalFilePath);
            }
        }
        if (out.ok() && stale && stale()) {
            ::close(folderFd);
            return Written::Stale;
        }
        put = out.commit();
        if (put == Put::Failed)
            *errorText = out.error();
        if (put != Put::Displaced)
            break;
    }
    ::close(folderFd);
    if (put == Put::Displaced)
        *errorText = QStringLiteral("Can not replace %1: something else took the new list's place each of %2 times")
                         .arg(folder + u'/' + name)
                         .arg(kPutTries);
    return put == Put::Done ? Written::Done : Written::Failed;
}

} // namespace

// ---------------------------------------------------------------- a list shared without locks

namespace modDownSession {
namespace {

bool isSavedSite(QByteArrayView line);
bool keptWhole(QByteArrayView line, const FieldInfo& info);

// Where the data folder's file system can not lock, copies of other sessions
// may save the list too.
bool g_shared = false;
// The records of the file at this copy's last load or save.
QSet<QString> g_seen;
// Saves that found the file replaced meanwhile take it in again, this often at most.
constexpr int kSharedTries = 5;

// A record as the list's duplicate rule sees it: its site and its link, letter case ignored.
QString recordKey(int site, const QString& link)
{
    return QString::number(site) + u'\n' + link.toLower();
}

QSet<QString> keysOfTheList()
{
    QSet<QString> keys;
    for (int site = 1; site <= SiteCount; ++site) {
        for (LinkCursor c = modDownSession::GetSiteItems(site); c && !c.Eof(); c.MoveNext())
            keys.insert(recordKey(site, c.FieldText(LinkField::LinkURL)));
    }
    return keys;
}

// The records of a saved list's bytes, with their values as a load gives
// them; false when the bytes do not load whole.
bool readRecords(const QByteArray& bytes, std::vector<LinkItem>* rows)
{
    const qsizetype lineCount = bytes.count("\r\n");
    if (lineCount < 6 || lineCount % 6 != 0 || !bytes.endsWith("\r\n"))
        return false;
    static constexpr LinkField kLines[6] = {LinkField::ItemID,   LinkField::LinkURL,  LinkField::LocalFile,
                                            LinkField::Status,   LinkField::FileSize, LinkField::LocalFilePath};
    static constexpr QString LinkItem::*kTexts[6] = {nullptr,           &LinkItem::LinkURL,  &LinkItem::LocalFile,
                                                     &LinkItem::Status, &LinkItem::FileSize, &LinkItem::LocalFilePath};
    qsizetype pos = 0;
    for (qsizetype r = 0; r < lineCount / 6; ++r) {
        LinkItem row;
        row.WaitTimeInSec = QStringLiteral("0");
        for (int i = 0; i < 6; ++i) {
            const qsizetype end = bytes.indexOf("\r\n", pos);
            const QByteArrayView line(bytes.constData() + pos, end - pos);
            pos = end + 2;
            if (i == 0 ? !isSavedSite(line) : !keptWhole(line, LinkItem::Info(kLines[i])))
                return false;
            if (i == 0)
                row.ItemID = line[0] - '0';
            else
                row.*kTexts[i] = QString::fromLocal8Bit(line);
        }
        rows->push_back(row);
    }
    return true;
}

// The file under the list's name as a save read it.
struct SharedFile
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;

    // Every save renames a new file into place: another name's file means
    // another copy saved since.
    bool replacedSince(const QString& path) const
    {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            return exists;
        return !exists || st.st_dev != device || st.st_ino != inode;
    }
};

// Takes in what other copies saved since this copy last loaded or saved the
// list: records it has not seen are added (unless it holds them already), and
// records it had seen that are gone from the file are removed here too, unless
// a service works on them. A record removed here is not brought back. A file
// that is missing says nothing gone: a list another copy emptied and a file
// someone else removed look the same, and no link is dropped on a guess. One
// that does not load whole is kept aside, as at a load.
SharedFile takeInShared(DownloadList& list, const QString& path)
{
    SharedFile file;
    QByteArray bytes;
    struct stat st{};
    switch (readSavedList(path, &bytes, &st)) {
    case SavedFile::Missing:
        return file;
    case SavedFile::Unusable:
        showCorruptedAndKeep(path, true);
        return file;
    case SavedFile::Read:
        break;
    }
    std::vector<LinkItem> rows;
    if (!readRecords(bytes, &rows)) {
        showCorruptedAndKeep(path, true);
        return file;
    }
    file = {true, st.st_dev, st.st_ino};

    QSet<QString> theirs;
    for (const LinkItem& row : rows)
        theirs.insert(recordKey(row.ItemID, row.LinkURL));
    for (int site = 0; site < list.SiteRowCount(); ++site) {
        const int id = list.SiteValue(site, SiteField::ID).toInt();
        for (int n = list.LinkRowCount(site) - 1; n >= 0; --n) {
            LinkCursor row = list.LinkAt(site, n);
            const QString key = recordKey(id, row.FieldText(LinkField::LinkURL));
            if (g_seen.contains(key) && !theirs.contains(key) && row.FieldInt(LinkField::IsDownloading) == 0)
                row.Delete();
        }
    }
    QSet<QString> ours = keysOfTheList();
    for (const LinkItem& row : rows) {
        const QString key = recordKey(row.ItemID, row.LinkURL);
        if (!g_seen.contains(key) && !ours.contains(key) && list.AppendLink(row))
            ours.insert(key);
    }
    return file;
}

} // namespace

LinkCursor GetSiteItems(int SiteID, QString* errorText)
{
    if (SiteID < 1 || SiteID > SiteCount) {
        if (errorText)
            *errorText = QStringLiteral("Subscript out of range");
        return {};
    }
    const auto list = modMain::GetDownloadList();
    if (!list) {
        if (errorText)
            *errorText = QStringLiteral("The download list is not open");
        return {};
    }
    for (SiteRowCursor site = list->NewSiteRowCursor(); !site.Eof(); site.MoveNext()) {
        if (site.FieldInt(SiteField::ID) == SiteID)
            return site.SubItem();
    }
    return {};
}

bool AddLink(const QString& LinkURL, int SiteID)
{
    QString error;
    const LinkCursor items = GetSiteItems(SiteID, &error);
    const auto list = modMain::GetDownloadList();
    if (error.isEmpty() && list) {
        if (items && list->CountLinkURL(SiteID, LinkURL) > 0)
            return false;
        LinkItem row;
        row.ItemID = SiteID;
        row.CheckBox = 0;
        row.LinkURL = LinkURL;
        row.LocalFile = QStringLiteral("?");
        row.Status = ItemStatus::Waiting;
        row.FileSize = QStringLiteral("?");
        row.WaitTimeInSec = QStringLiteral("0");
        if (list->AppendLink(row))
            return true;
    }
    if (LinkWindow* window = modMain::GetLinkWindow()) {
        window->BalloonTipShow(QStringLiteral("Can not Add link: ") + LinkURL, LinkWindow::BalloonError,
                               QStringLiteral("HaulwiseDownloadManager"), 5000);
    }
    return false;
}

QString LinkListFile()
{
    return modMain::DataFolder() + QStringLiteral("/LinkList.tp");
}

bool SaveLinkList(QString* errorText)
{
    const auto list = modMain::GetDownloadList();
    const int sites = list ? std::min(list->SiteRowCount(), SiteCount) : 0;
    // A list that was never set up is not an empty list: saving it would
    // throw away the last saved one.
    if (sites == 0) {
        if (errorText)
            *errorText = QStringLiteral("The download list is not set up; %1 is left as it is").arg(LinkListFile());
        return false;
    }
    if (g_damagedInPlace) {
        if (errorText)
            *errorText = QStringLiteral("%1 did not load and could not be moved aside; it is left as it is")
                             .arg(LinkListFile());
        return false;
    }
    const QString target = LinkListFile();
    removeLeftovers(target);
    removeLeftoverStages(target);
    QString error;
    bool ok = true;
    for (int attempt = 1;; ++attempt) {
        // What another copy saved meanwhile is taken in, and looked for again
        // before the new file goes in place.
        const SharedFile shared = g_shared ? takeInShared(*list, target) : SharedFile();
        if (g_damagedInPlace) {
            if (errorText)
                *errorText = QStringLiteral("%1 did not load and could not be moved aside; it is left as it is")
                                 .arg(target);
            return false;
        }
        const auto replaced = [&] { return g_shared && attempt < kSharedTries && shared.replacedSince(target); };
        list->ListCursor().MoveFirst();
        int rows = 0;
        for (int site = 1; site <= sites; ++site)
            rows += GetSiteItems(site).RecordCount();
        if (rows == 0) {
            if (replaced())
                continue;
            ok = removeFile(target, &error);
        } else {
            const Written written = writeList(sites, &error, replaced);
            if (written == Written::Stale)
                continue;
            ok = written == Written::Done;
        }
        break;
    }
    if (ok && g_shared)
        g_seen = keysOfTheList();
    if (!ok && errorText)
        *errorText = error;
    return ok;
}

void SetSharedList(bool shared)
{
    g_shared = shared;
    g_seen.clear();
}

namespace {

// The form the save writes a site in: one digit, 1 to 8.
bool isSavedSite(QByteArrayView line)
{
    return line.size() == 1 && line[0] >= '1' && line[0] <= char('0' + SiteCount);
}

// A line its field can hold as it is and the next save writes back byte for
// byte: within the field's limit, and text the locale's encoding gives back
// unchanged (no stray or overlong sequence).
bool keptWhole(QByteArrayView line, const FieldInfo& info)
{
    const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return uchar(c) < 0x80; });
    if (ascii)
        return info.maxLength == 0 || line.size() <= info.maxLength;
    const QString text = QString::fromLocal8Bit(line);
    return text.toLocal8Bit() == line && (info.maxLength == 0 || text.size() <= info.maxLength);
}

int loadSaved(bool quiet)
{
    g_damagedInPlace = false;
    // What this copy has seen of a shared list: the file as it loads it, or nothing.
    g_seen.clear();
    const QString path = LinkListFile();
    QByteArray bytes;
    switch (readSavedList(path, &bytes)) {
    case SavedFile::Missing:
        return 0;
    case SavedFile::Unusable:
        showCorruptedAndKeep(path, quiet);
        return 0;
    case SavedFile::Read:
        break;
    }

    // Lines end at CR LF only; a lone CR or LF is part of its line. A file
    // the save wrote ends with CR LF: text after the last one, or too few
    // lines for a record (line ends an editor changed, a cut file, junk), is
    // damage, and a file that holds anything is never dropped unread.
    const qsizetype lineCount = bytes.count("\r\n");
    if (lineCount < 6 || lineCount % 6 != 0 || !bytes.endsWith("\r\n")) {
        showCorruptedAndKeep(path, quiet);
        return 0;
    }
    const auto list = modMain::GetDownloadList();
    if (!list) {
        if (!quiet)
            showCorrupted();
        return 0;
    }
    // The rows each site has before the load, and room for the file's in a count.
    const qsizetype records = lineCount / 6;
    std::vector<int> before(size_t(list->SiteRowCount()));
    qsizetype rowsThere = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        before[i] = list->LinkRowCount(int(i));
        rowsThere += before[i];
    }
    if (records > std::numeric_limits<int>::max() - rowsThere) {
        showCorruptedAndKeep(path, quiet);
        return 0;
    }

    qsizetype pos = 0;
    auto nextLine = [&]() {
        const qsizetype end = bytes.indexOf("\r\n", pos);
        const QByteArrayView line(bytes.constData() + pos, end - pos);
        pos = end + 2;
        return line;
    };
    static constexpr LinkField kLines[6] = {LinkField::ItemID,   LinkField::LinkURL,  LinkField::LocalFile,
                                            LinkField::Status,   LinkField::FileSize, LinkField::LocalFilePath};
    static constexpr QString LinkItem::*kTexts[6] = {nullptr,           &LinkItem::LinkURL,  &LinkItem::LocalFile,
                                                     &LinkItem::Status, &LinkItem::FileSize, &LinkItem::LocalFilePath};

    // Check every value before the first append: a file loads whole or not at
    // all, and whatever loads is written back as it was at the next save.
    for (qsizetype r = 0; r < records; ++r) {
        for (LinkField field : kLines) {
            const QByteArrayView line = nextLine();
            if (field == LinkField::ItemID ? !isSavedSite(line) : !keptWhole(line, LinkItem::Info(field))) {
                showCorruptedAndKeep(path, quiet);
                return 0;
            }
        }
    }

    int loaded = 0;
    pos = 0;
    LinkItem row;
    row.WaitTimeInSec = QStringLiteral("0");
    QByteArrayView previous[6];
    for (qsizetype r = 0; r < records; ++r) {
        for (int i = 0; i < 6; ++i) {
            const QByteArrayView line = nextLine();
            // Most records repeat "?", "Waiting" and the folder: share those texts.
            if (r > 0 && line == previous[i])
                continue;
            previous[i] = line;
            if (kTexts[i])
                row.*kTexts[i] = QString::fromLocal8Bit(line);
            else
                row.ItemID = line[0] - '0';
        }
        if (g_shared)
            g_seen.insert(recordKey(row.ItemID, row.LinkURL));
        // Taken in at a save: the run may have added the same link meanwhile.
        if (quiet && list->CountLinkURL(row.ItemID, row.LinkURL) > 0)
            continue;
        if (!list->AppendLink(row)) {
            // The list refused a row after all: the file's rows go again and
            // the file is kept aside, as any that does not load whole.
            for (size_t i = 0; i < before.size(); ++i) {
                for (int n = list->LinkRowCount(int(i)); n > before[i]; --n)
                    list->LinkAt(int(i), n - 1).Delete();
            }
            g_seen.clear();
            showCorruptedAndKeep(path, quiet);
            return 0;
        }
        ++loaded;
    }
    list->ListCursor().MoveFirst();
    return loaded;
}

} // namespace

int LoadLinkList()
{
    return loadSaved(false);
}

int LoadLinkListQuietly()
{
    return loadSaved(true);
}

QString CleanFileName(const QString& text)
{
    QString name = text;
    for (const char* bad : {"\\", "\"", "'", ":", "/", "?", "*", "<", ">", "|", ",", "\r\n", "\r", "\n"})
        name.remove(QLatin1String(bad));
    // No other control character either: a NUL would cut the name short on its way to the system.
    return downloadlist_detail::trimBlanks(modFiles::RemoveControlCharacters(name));
}

QString UrlDecode(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QByteArray in = text.toLocal8Bit();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size() && std::isxdigit(uchar(in[i + 1])) && std::isxdigit(uchar(in[i + 2]))) {
            out += char(QByteArray::fromHex(in.mid(i + 1, 2)).at(0));
            i += 2;
        } else {
            out += in[i];
        }
    }
    // The decoded text must fit a 1024-character buffer with its terminator.
    if (out.size() >= 1024)
        return {};
    return QString::fromLocal8Bit(out);
}


} // namespace modDownSession

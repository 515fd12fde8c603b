#include "tests/support/ScriptedMsgBox.h"
#include "tests/support/TestEnvironment.h"
#include "downloadlist/DownloadList.h"
#include "tests/downloadlist/LinkRacer.h"
#include "tests/downloadlist/ListHelpers.h"
#include "platform/forms/MsgBox.h"
#include "downloadlist/modDownSession.h"
#include "downloadlist/modMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kCorrupted[] = "LinkList.tp is corrupted, Last saved list will not be loaded";

class SavedListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        m_oldEnv = qgetenv("HAULWISE_DATA_DIR");
        qputenv("HAULWISE_DATA_DIR", QFile::encodeName(dir.path()));
        newList();
    }
    void TearDown() override
    {
        modDownSession::SetSharedList(false);
        qputenv("HAULWISE_DATA_DIR", m_oldEnv);
    }

    static void newList()
    {
        ASSERT_TRUE(modMain::CreateDownloadList());
        ASSERT_TRUE(modMain::AddSiteRows());
    }
    QString file() const { return dir.path() + QStringLiteral("/LinkList.tp"); }
    static ino_t inodeOf(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }
    QByteArray readFile() const { return readFile(file()); }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray& bytes) const
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray record(const QByteArray& site, const QByteArray& link, const QByteArray& status = "Waiting",
                             const QByteArray& folder = QByteArray())
    {
        return site + "\r\n" + link + "\r\n?\r\n" + status + "\r\n?\r\n" + folder + "\r\n";
    }
    // What the folder holds under the save's temporary names.
    QStringList temporaryFiles() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("LinkList.tp.new*")},
                                          QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The list in place after a raced save: a regular file, 0600, with every record.
    void expectWholeList(const QByteArray& expected) const
    {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(file()).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the list is no regular file";
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_TRUE(readFile() == expected) << "the list does not hold every record";
    }

    QTemporaryDir dir;
    forms::ScriptedMsgBox msg;

private:
    QByteArray m_oldEnv;
};

TEST_F(SavedListTest, SaveWritesSixLinesARecordInSiteOrderAndLoadsBack)
{
    ASSERT_TRUE(modDownSession::AddLink("http://filefactory.com/file/f", 8));
    ASSERT_TRUE(modDownSession::AddLink("http://youtube.com/watch?v=1\nx", 2));
    ASSERT_TRUE(modDownSession::AddLink(QString::fromUtf8("http://youtube.com/watch?v=ü"), 2));
    LinkCursor yt = modDownSession::GetSiteItems(2);
    ASSERT_TRUE(yt.SetField("Status", "Stopped(37%)"));
    ASSERT_TRUE(yt.SetField("LocalFile", "clip.flv"));
    ASSERT_TRUE(yt.SetField("FileSize", "1.5 MB"));
    ASSERT_TRUE(yt.SetField("LocalFilePath", "/home/u/Sharing Downloads"));
    ASSERT_TRUE(yt.SetField("CheckBox", 1));
    ASSERT_TRUE(yt.SetField("IsDownloading", "1"));
    ASSERT_TRUE(yt.SetField("DirectURL", "http://direct/"));
    ASSERT_TRUE(yt.SetField("ErrorDesc", "e"));

    QString error;
    ASSERT_TRUE(modDownSession::SaveLinkList(&error)) << error.toStdString();
    const QByteArray expected = "2\r\nhttp://youtube.com/watch?v=1\nx\r\nclip.flv\r\nStopped(37%)\r\n1.5 MB\r\n"
                                "/home/u/Sharing Downloads\r\n"
                                "2\r\nhttp://youtube.com/watch?v=\xc3\xbc\r\n?\r\nWaiting\r\n?\r\n\r\n"
                                "8\r\nhttp://filefactory.com/file/f\r\n?\r\nWaiting\r\n?\r\n\r\n";
    EXPECT_EQ(readFile(), expected);
    EXPECT_EQ(temporaryFiles(), QStringList());

    newList();
    EXPECT_EQ(modDownSession::LoadLinkList(), 3);
    EXPECT_TRUE(msg.shown().isEmpty());
    EXPECT_EQ(listtest::siteLinks(8), QStringList({"http://filefactory.com/file/f"}));
    LinkCursor back = modDownSession::GetSiteItems(2);
    const LinkItem row = back.Record();
    EXPECT_EQ(row.LinkURL, "http://youtube.com/watch?v=1\nx");
    EXPECT_EQ(row.Status, "Stopped(37%)");
    EXPECT_EQ(row.LocalFile, "clip.flv");
    EXPECT_EQ(row.FileSize, "1.5 MB");
    EXPECT_EQ(row.LocalFilePath, "/home/u/Sharing Downloads");
    EXPECT_EQ(row.CheckBox, 0);
    EXPECT_EQ(row.IsDownloading, 0);
    EXPECT_EQ(row.IsResume, 0);
    EXPECT_EQ(row.DirectURL, "");
    EXPECT_EQ(row.ErrorDesc, "");
    EXPECT_EQ(row.WaitTimeInSec, "0");
    back.MoveNext();
    EXPECT_EQ(back.FieldText("LinkURL"), QString::fromUtf8("http://youtube.com/watch?v=ü"));
}

// A field may hold line breaks (a folder the user typed, a name, a link):
// the file keeps six lines a record, only the CR LF pairs go, including the
// ones that meet once an inner pair is gone; lone CRs and LFs stay.
TEST_F(SavedListTest, LineBreaksInFieldsNeverAddALine)
{
    struct Case
    {
        const char* name;
        LinkField field;
        QString held;
        QString back;
    };
    const QString link = QStringLiteral("http://rapidshare.com/files/%1/f.zip");
    const Case cases[] = {
        {"CR LF in the link", LinkField::LinkURL, "http://rapidshare.com/files/a\r\nb.zip",
         "http://rapidshare.com/files/ab.zip"},
        {"lone LF and lone CR in the link", LinkField::LinkURL, "http://rapidshare.com/files/c\nd\r.zip",
         "http://rapidshare.com/files/c\nd\r.zip"},
        {"CR LF at both ends of the name", LinkField::LocalFile, "\r\nname.bin\r\n", "name.bin"},
        {"CR, LF and CR LF in the name", LinkField::LocalFile, "a\rb\nc\r\n.bin", "a\rb\nc.bin"},
        {"LF CR is no pair", LinkField::LocalFile, "x\n\ry", "x\n\ry"},
        {"CR LF in the status", LinkField::Status, "Stopped\r\n(5%)", "Stopped(5%)"},
        {"lone CR ending the status", LinkField::Status, "Error\r", "Error\r"},
        {"pair inside a pair in the size", LinkField::FileSize, "1.5\r\r\n\n MB", "1.5 MB"},
        {"lone LF starting the size", LinkField::FileSize, "\n2 KB", "\n2 KB"},
        {"CR LF in the folder", LinkField::LocalFilePath, "/home/u/Down\r\nloads", "/home/u/Downloads"},
        {"only line breaks in the folder", LinkField::LocalFilePath, "\r\r\n\r\n\n", ""},
    };
    const LinkField texts[] = {LinkField::LinkURL, LinkField::LocalFile, LinkField::Status, LinkField::FileSize,
                               LinkField::LocalFilePath};
    // One row a case in site 1; its other fields as a new link has them.
    QList<QStringList> expected;
    int n = 0;
    for (const Case& c : cases) {
        QStringList row = {link.arg(++n), QStringLiteral("?"), QStringLiteral("Waiting"), QStringLiteral("?"),
                           QString()};
        const qsizetype at = std::find(std::begin(texts), std::end(texts), c.field) - std::begin(texts);
        row[at] = c.held;
        ASSERT_TRUE(modDownSession::AddLink(row[0], 1)) << c.name;
        LinkCursor added = modDownSession::GetSiteItems(1);
        added.MoveLast();
        if (c.field != LinkField::LinkURL) {
            ASSERT_TRUE(added.SetField(c.field, c.held)) << c.name << ": " << added.LastError().toStdString();
        }
        ASSERT_EQ(added.FieldText(c.field), c.held) << c.name;
        row[at] = c.back;
        expected << row;
    }

    QString error;
    ASSERT_TRUE(modDownSession::SaveLinkList(&error)) << error.toStdString();
    EXPECT_EQ(readFile().count("\r\n"), 6 * qsizetype(std::size(cases)));

    newList();
    ASSERT_EQ(modDownSession::LoadLinkList(), int(std::size(cases)));
    EXPECT_TRUE(msg.shown().isEmpty());
    LinkCursor back = modDownSession::GetSiteItems(1);
    for (qsizetype i = 0; i < expected.size(); ++i, back.MoveNext()) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_FALSE(back.Eof());
        for (qsizetype f = 0; f < qsizetype(std::size(texts)); ++f)
            EXPECT_EQ(back.FieldText(texts[f]), expected[i][f]) << "field " << f;
    }
}

TEST_F(SavedListTest, EmptyListLeavesNoFile)
{
    writeFile(record("1", "http://rapidshare.com/files/1"));
    ASSERT_TRUE(modDownSession::SaveLinkList());
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_EQ(modDownSession::LoadLinkList(), 0);
    EXPECT_TRUE(msg.shown().isEmpty());
    EXPECT_TRUE(modDownSession::SaveLinkList()) << "nothing to remove is fine too";
}

TEST_F(SavedListTest, LoadingDamagedOrShortFiles)
{
    const QByteArray one = record("1", "http://rapidshare.com/files/1");
    const QByteArray two = one + record("7", "http://hotfile.com/dl/2");
    struct Case
    {
        const char* name;
        QByteArray bytes;
        int loaded;
        bool corrupted;
    };
    QByteArray lfOnly = two + one;
    lfOnly.replace("\r\n", "\n");
    const int folderLimit = LinkItem::Info(LinkField::LocalFilePath).maxLength;
    QByteArray umlauts; // 50 characters in 100 bytes
    for (int i = 0; i < 50; ++i)
        umlauts += "\xc3\xbc";
    const Case cases[] = {
        {"one record", one, 1, false},
        // Whatever holds something and does not load is kept, never dropped unread.
        {"one record without its last CR LF", one.chopped(2), 0, true},
        {"three records whose line ends became LF", lfOnly, 0, true},
        {"junk without CR LF", QByteArray("junk written over the list"), 0, true},
        {"text after the last CR LF", one + "7", 0, true},
        {"two records without the last CR LF", two.chopped(2), 0, true},
        {"two records and an empty line", two + "\r\n", 0, true},
        {"zero length", QByteArray(), 0, true},
        {"site line not a number", record("x", "http://rapidshare.com/files/1"), 0, true},
        {"bad record after a good one", one + record("1.5", "http://rapidshare.com/files/2"), 0, true},
        {"lone LF does not end a line", QByteArray("1\n2\n3\n4\n5\n6\n"), 0, true},
        // A file loads whole or not at all: no record of a site the list
        // does not have, and no value the save would write otherwise.
        {"one record of site 9", record("9", "http://x.com/files/1"), 0, true},
        {"site 0 among good ones", one + record("0", "http://x.com/files/2") + two, 0, true},
        {"site with a leading zero", one + record("07", "http://hotfile.com/dl/3"), 0, true},
        {"site with a blank before it", one + record(" 7", "http://hotfile.com/dl/3"), 0, true},
        {"site with a blank after it", one + record("7 ", "http://hotfile.com/dl/3"), 0, true},
        {"site with a plus sign", one + record("+7", "http://hotfile.com/dl/3"), 0, true},
        {"site with a CR after it", one + record("7\r", "http://hotfile.com/dl/3"), 0, true},
        {"site number past 32 bits", record("4294967297", "http://x.com/files/4"), 0, true},
        {"status too long for its field", one + record("1", "http://rapidshare.com/files/3", QByteArray(51, 's')), 0,
         true},
        {"folder too long for its field", one + record("1", "http://rapidshare.com/files/3", "Waiting", QByteArray(folderLimit + 1, 'f')),
         0, true},
        {"size too long for its field", one + "7\r\nhttp://hotfile.com/dl/4\r\n?\r\nWaiting\r\n" + QByteArray(21, '9')
                                            + "\r\n\r\n",
         0, true},
        {"a byte that is no text in the link", one + record("1", "http://rapidshare.com/files/\xff"), 0, true},
        {"an overlong slash in the folder", one + record("1", "http://rapidshare.com/files/5", "Waiting", "/home\xc0\xafu"),
         0, true},
        {"a lone continuation byte in the status", record("1", "http://rapidshare.com/files/6", "Wait\x80ing") + one, 0,
         true},
        {"an encoded surrogate in the link", record("1", "http://rapidshare.com/files/\xed\xa0\x80"), 0, true},
        {"a byte-order mark before the first site", "\xef\xbb\xbf" + one, 0, true},
        // At the limits, and what round-trips, loads.
        {"status of 50 two-byte characters", record("2", "http://youtube.com/watch?v=7", umlauts), 1, false},
        {"folder at its limit", record("4", "http://4shared.com/file/8", "Waiting", QByteArray(folderLimit, 'f')), 1,
         false},
        {"NUL byte and a four-byte character in the name",
         QByteArray("5\r\nhttp://mediafire.com/?9\r\na") + '\0' + "b\xf0\x9f\x98\x80.bin\r\nComplete\r\n1 KB\r\n\r\n",
         1, false},
        {"every site", record("1", "a") + record("2", "b") + record("3", "c") + record("4", "d") + record("5", "e")
                           + record("6", "f") + record("7", "g") + record("8", "h"),
         8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newList();
        msg.clear();
        writeFile(c.bytes);
        EXPECT_EQ(modDownSession::LoadLinkList(), c.loaded);
        EXPECT_EQ(listtest::linkCount(), c.loaded);
        if (c.corrupted) {
            EXPECT_EQ(msg.shown().size(), 1);
            const auto shown = msg.shown().value(0);
            EXPECT_TRUE(shown.prompt.startsWith(kCorrupted)) << shown.prompt.toStdString();
            EXPECT_TRUE(shown.prompt.contains(file() + ".damaged")) << shown.prompt.toStdString();
            EXPECT_EQ(shown.buttons, 16);
            EXPECT_EQ(shown.title, "Haulwise Download Manager");
            EXPECT_FALSE(QFileInfo::exists(file())) << "the damaged list is moved aside";
            EXPECT_EQ(readFile(file() + ".damaged"), c.bytes);
            QFile::remove(file() + ".damaged");
        } else {
            EXPECT_TRUE(msg.shown().isEmpty());
            // Nothing of it is lost: the next save writes it back as it was.
            ASSERT_TRUE(modDownSession::SaveLinkList());
            EXPECT_EQ(readFile(), c.bytes);
        }
    }
}

// Should the list refuse a row after every value passed (here a list without
// a row for site 8), the rows the file gave go again and the file is kept.
TEST_F(SavedListTest, RowsOfAFileTheListRefusesPartWayAreTakenOutAgain)
{
    ASSERT_TRUE(modMain::CreateDownloadList());
    const auto list = modMain::GetDownloadList();
    for (int id = 1; id < SiteCount; ++id)
        ASSERT_TRUE(list->AppendSiteRow(SiteRow{id, QStringLiteral("Site %1").arg(id), QStringLiteral("0 Active, 0 Total")}));
    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/mine", 1));
    const QByteArray bytes = record("1", "http://rapidshare.com/files/1") + record("7", "http://hotfile.com/dl/2")
                             + record("8", "http://filefactory.com/file/3");
    writeFile(bytes);

    EXPECT_EQ(modDownSession::LoadLinkList(), 0);
    EXPECT_EQ(listtest::siteLinks(1), QStringList({"http://rapidshare.com/files/mine"}));
    EXPECT_EQ(listtest::siteLinks(7), QStringList());
    ASSERT_EQ(msg.shown().size(), 1);
    EXPECT_TRUE(msg.shown()[0].prompt.startsWith(kCorrupted));
    EXPECT_EQ(readFile(file() + ".damaged"), bytes);
    EXPECT_FALSE(QFileInfo::exists(file()));
}

// A save after a start-up that never loaded the list takes it in quietly, by
// the same rule: a file that does not load whole is kept aside, not trimmed.
TEST_F(SavedListTest, QuietLoadKeepsAsideWhatDoesNotLoadWhole)
{
    const QByteArray bytes = record("1", "http://rapidshare.com/files/1") + record("9", "http://x.com/files/2");
    writeFile(bytes);
    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/mine", 1));
    EXPECT_EQ(modDownSession::LoadLinkListQuietly(), 0);
    EXPECT_TRUE(msg.shown().isEmpty());
    EXPECT_EQ(listtest::siteLinks(1), QStringList({"http://rapidshare.com/files/mine"}));
    EXPECT_EQ(readFile(file() + ".damaged"), bytes);
    ASSERT_TRUE(modDownSession::SaveLinkList());
    EXPECT_EQ(readFile(), record("1", "http://rapidshare.com/files/mine"));
    EXPECT_EQ(readFile(file() + ".damaged"), bytes);
}

// A file over the size cap is no saved list: it is moved aside unread, the
// same file. Here a record whose name is a hole of zeros past the cap: whole
// once read, and sparse, so that nothing big is written.
TEST_F(SavedListTest, FileOverTheSizeCapIsKeptAsideUnread)
{
    const qint64 size = (qint64(256) << 20) + 1;
    const QByteArray tail = "\r\nWaiting\r\n?\r\n\r\n";
    {
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\r\nhttp://rapidshare.com/files/1\r\n");
        ASSERT_TRUE(f.seek(size - tail.size()));
        f.write(tail);
    }
    ASSERT_EQ(QFileInfo(file()).size(), size);
    const ino_t inode = inodeOf(file());
    EXPECT_EQ(modDownSession::LoadLinkList(), 0);
    ASSERT_EQ(msg.shown().size(), 1);
    EXPECT_TRUE(msg.shown()[0].prompt.startsWith(kCorrupted));
    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/mine", 1));
    ASSERT_TRUE(modDownSession::SaveLinkList());
    EXPECT_EQ(inodeOf(file() + ".damaged"), inode);
    EXPECT_EQ(QFileInfo(file() + ".damaged").size(), size);
    EXPECT_EQ(readFile(), record("1", "http://rapidshare.com/files/mine"));
}

TEST_F(SavedListTest, LoaderDoesNotLookForDuplicates)
{
    const QByteArray r = record("3", "http://megaupload.com/?d=1");
    writeFile(r + r);
    EXPECT_EQ(modDownSession::LoadLinkList(), 2);
    EXPECT_EQ(listtest::siteLinks(3).size(), 2);
}

TEST_F(SavedListTest, MoreThan5461RecordsLoad)
{
    for (int i = 0; i < 6000; ++i)
        ASSERT_TRUE(modDownSession::AddLink(QStringLiteral("http://hotfile.com/dl/%1").arg(i), 7));
    ASSERT_TRUE(modDownSession::SaveLinkList());
    newList();
    EXPECT_EQ(modDownSession::LoadLinkList(), 6000);
    EXPECT_TRUE(msg.shown().isEmpty());
    LinkCursor c = modDownSession::GetSiteItems(7);
    c.MoveLast();
    EXPECT_EQ(c.FieldText("LinkURL"), "http://hotfile.com/dl/5999");
}

TEST_F(SavedListTest, FailedSaveReportsAndKeepsTheOldFile)
{
    writeFile(record("1", "http://rapidshare.com/files/old"));
    const QByteArray old = readFile();
    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/new", 1));

    // The disk fills up: files of this process may not grow past 100 bytes.
    QString error;
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(modDownSession::AddLink(QStringLiteral("http://rapidshare.com/files/more%1").arg(i), 1));
    {
        const auto noSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit small{100, limit.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        error.clear();
        const bool saved = modDownSession::SaveLinkList(&error);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, noSignal);
        EXPECT_FALSE(saved);
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(), old);
    EXPECT_EQ(temporaryFiles(), QStringList()) << "the unfinished file is cleared away";
    newList();
    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/new", 1));

    // Works again once the way is clear.
    EXPECT_TRUE(modDownSession::SaveLinkList());
    EXPECT_EQ(readFile(), record("1", "http://rapidshare.com/files/new"));
}

// Each save writes a new file of its own: nothing left under a temporary name
// stops it or is written through. Of what is there, only the save's own
// leftovers go: regular files of its name pattern that no save holds.
TEST_F(SavedListTest, WhatIsLeftUnderATemporaryNameNeverStopsASave)
{
    const QString user = dir.path() + QStringLiteral("/user.txt");
    {
        QFile f(user);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own\n");
    }
    auto plain = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    const QString fixed = file() + ".new";
    ASSERT_TRUE(QDir().mkpath(fixed + "/inside"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file() + ".new.fifo").constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(user, file() + ".new.link"));
    // The save's own pattern: ".new." and twelve letters or digits.
    const QString leftover = file() + ".new.aB3dE5gH7jK9";
    ASSERT_TRUE(plain(leftover, "a killed save's half\r\n"));
    const QString held = file() + ".new.HeldByASave0";
    ASSERT_TRUE(plain(held, "being written\r\n"));
    const int heldFd = ::open(QFile::encodeName(held).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);
    const QString folder = file() + ".new.AFolderOfIt0";
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString link = file() + ".new.ALinkOfIt000";
    ASSERT_TRUE(QFile::link(user, link));
    // One of another user's (root here can make it so): not this program's to remove.
    const QString othersFile = file() + ".new.OtherUsers00";
    ASSERT_TRUE(plain(othersFile, "another user's\r\n"));
    ASSERT_EQ(::chown(QFile::encodeName(othersFile).constData(), 65534, 65534), 0);
    const QString second = file() + ".new.SecondName00";
    ASSERT_TRUE(QFile::link(user, second) && QFile::remove(second));
    ASSERT_EQ(::link(QFile::encodeName(user).constData(), QFile::encodeName(second).constData()), 0);

    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/new", 1));
    QString error;
    EXPECT_TRUE(modDownSession::SaveLinkList(&error)) << error.toStdString();
    EXPECT_EQ(readFile(), record("1", "http://rapidshare.com/files/new"));
    ::close(heldFd);

    EXPECT_TRUE(QFileInfo(fixed + "/inside").isDir());
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(file() + ".new.fifo").constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(QFileInfo(file() + ".new.link").symLinkTarget(), user);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), user);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(readFile(held), "being written\r\n");
    EXPECT_EQ(inodeOf(second), inodeOf(user));
    EXPECT_EQ(readFile(user), "the user's own\n");
    EXPECT_EQ(readFile(othersFile), "another user's\r\n");
    EXPECT_FALSE(QFileInfo::exists(leftover)) << "a killed save's file stays";
    EXPECT_EQ(temporaryFiles().size(), 8) << temporaryFiles().join(u' ').toStdString();
}

// A list another copy saves too (a file system without locks): each save
// takes in what the other saved since this copy's last load or save, drops
// what the other removed (not a row a service works on), brings back nothing
// removed here and doubles nothing; a missing file takes nothing away.
TEST_F(SavedListTest, SharedListSavesTakeInWhatAnotherCopySaved)
{
    modDownSession::SetSharedList(true);
    const auto link = [](const char* name) { return QByteArray("http://rapidshare.com/files/") + name; };
    writeFile(record("1", link("removedHere")) + record("1", link("removedThere")) + record("1", link("working"))
              + record("1", link("both")) + record("2", "http://www.youtube.com/watch?v=kept"));
    ASSERT_EQ(modDownSession::LoadLinkList(), 5);

    // Here: one removed, one added, one in work.
    LinkCursor rows = modDownSession::GetSiteItems(1);
    ASSERT_EQ(rows.FieldText(LinkField::LinkURL), QString::fromLatin1(link("removedHere")));
    ASSERT_TRUE(rows.Delete());
    ASSERT_TRUE(modDownSession::AddLink(QString::fromLatin1(link("addedHere")), 1));
    for (LinkCursor c = modDownSession::GetSiteItems(1); !c.Eof(); c.MoveNext()) {
        if (c.FieldText(LinkField::LinkURL) == QString::fromLatin1(link("working"))) {
            ASSERT_TRUE(c.SetField(LinkField::IsDownloading, 1));
        }
    }
    // There, saved meanwhile as a new file: two removed, two added (one of them
    // this copy has too, in other letters), one record changed.
    {
        QFile other(file() + ".other");
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write(record("1", link("removedHere")) + record("1", link("both"), "Complete")
                    + record("1", link("addedThere")) + record("1", "HTTP://RAPIDSHARE.COM/files/addedHere")
                    + record("2", "http://www.youtube.com/watch?v=kept"));
    }
    ASSERT_EQ(::rename(QFile::encodeName(file() + ".other").constData(), QFile::encodeName(file()).constData()), 0);

    QString error;
    ASSERT_TRUE(modDownSession::SaveLinkList(&error)) << error.toStdString();
    const QByteArray expected = record("1", link("working")) + record("1", link("both"))
        + record("1", link("addedHere")) + record("1", link("addedThere"))
        + record("2", "http://www.youtube.com/watch?v=kept");
    EXPECT_EQ(readFile(), expected);

    // Saved again with nothing new there: nothing changes, nothing doubles.
    ASSERT_TRUE(modDownSession::SaveLinkList());
    EXPECT_EQ(readFile(), expected);

    // The file gone: this copy keeps every link.
    ASSERT_TRUE(QFile::remove(file()));
    ASSERT_TRUE(modDownSession::SaveLinkList());
    EXPECT_EQ(readFile(), expected);
    EXPECT_TRUE(msg.shown().isEmpty());
    EXPECT_EQ(temporaryFiles(), QStringList());
}

// A save killed at the moment its new file had a name leaves it in a folder
// of its own: the next save takes the folder away with the file, unless a
// save still holds the file or the folder holds anything else.
TEST_F(SavedListTest, FoldersOfKilledSavesGoWithTheirFiles)
{
    const QString stage = file() + QStringLiteral(".new.%1.dir");
    auto plain = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("1\r\nhttp://rapidshare.com/files/half\r\n") > 0;
    };
    const QString killed = stage.arg("aB3dE5gH7jK9");
    const QString empty = stage.arg("Empty0000000");
    const QString held = stage.arg("Held00000000");
    const QString other = stage.arg("Other0000000");
    for (const QString& folder : {killed, empty, held, other})
        ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_TRUE(plain(killed + "/LinkList.tp"));
    ASSERT_TRUE(plain(held + "/LinkList.tp"));
    ASSERT_TRUE(plain(other + "/notes.txt"));
    const int heldFd = ::open(QFile::encodeName(held + "/LinkList.tp").constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::flock(heldFd, LOCK_EX), 0);

    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/new", 1));
    QString error;
    EXPECT_TRUE(modDownSession::SaveLinkList(&error)) << error.toStdString();
    ::close(heldFd);
    EXPECT_EQ(readFile(), record("1", "http://rapidshare.com/files/new"));
    EXPECT_EQ(temporaryFiles(), QStringList({QFileInfo(held).fileName(), QFileInfo(other).fileName()}));
    EXPECT_TRUE(QFileInfo::exists(held + "/LinkList.tp"));
    EXPECT_TRUE(QFileInfo::exists(other + "/notes.txt"));
}

// Another process of the user renames a link to the user's file over every
// new file a save makes, the moment it appears: the link never becomes the
// list, the user's file is never written, and each save of a big list still
// ends with the whole list in place, 0600.
TEST_F(SavedListTest, ALinkRenamedOverTheNewFileNeverBecomesTheList)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const UsersFile user(home.path() + QStringLiteral("/notes.txt"));
    const QString stash = dir.path() + QStringLiteral("/stash");
    ASSERT_TRUE(QDir().mkdir(stash));

    QByteArray expected;
    for (int i = 0; i < 20000; ++i) {
        const QString link = QStringLiteral("http://hotfile.com/dl/%1/f.zip").arg(i);
        ASSERT_TRUE(modDownSession::AddLink(link, SiteCode::HotFile));
        expected += record("7", link.toUtf8());
    }
    LinkRacer racer;
    ASSERT_NO_FATAL_FAILURE(racer.start(dir.path(), user.path(), stash));

    for (int save = 0; save < 5; ++save) {
        SCOPED_TRACE(save);
        QString error;
        EXPECT_TRUE(modDownSession::SaveLinkList(&error)) << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(expectWholeList(expected));
    }
    EXPECT_GT(racer.stop(), 0) << "the racer never raced";
    user.expectUnchanged();
}

// The same in a saving process through the file-system stand-in: where the
// file system has no unnamed files, so that the new file has a name all the
// while it is written; and where a link is renamed over the new file at the
// very moment before its rename, which is noticed after it: the list is
// written again.
TEST_F(SavedListTest, ALinkThatTookTheNewFilesPlaceIsNoticedAndTheListWrittenAgain)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const UsersFile user(home.path() + QStringLiteral("/notes.txt"));
    const QString stash = dir.path() + QStringLiteral("/stash");
    ASSERT_TRUE(QDir().mkdir(stash));
    QByteArray expected;
    for (int i = 0; i < 20000; ++i)
        expected += record("7", "http://hotfile.com/dl/new/" + QByteArray::number(i));

    auto saveOnce = [&](const QHash<QString, QString>& fakeFs) {
        QProcessEnvironment env = testsupport::childEnvironment();
        env.insert("HAULWISE_DATA_DIR", dir.path());
        env.insert("LD_PRELOAD", HAULWISE_FAKEFS);
        env.insert("FAKEFS_FOLDER", dir.path());
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + u':') + "verify_asan_link_order=0");
        for (auto it = fakeFs.cbegin(); it != fakeFs.cend(); ++it)
            env.insert(it.key(), it.value());
        QProcess helper;
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(SAVE_KILL_HELPER), {QStringLiteral("once"), QStringLiteral("20000")});
        EXPECT_TRUE(helper.waitForFinished(120000));
        return helper.readAllStandardOutput();
    };
    auto expectWholeListAndNothingElse = [&] {
        ASSERT_NO_FATAL_FAILURE(expectWholeList(expected));
        EXPECT_EQ(temporaryFiles(), QStringList());
        user.expectUnchanged();
    };

    {
        SCOPED_TRACE("no unnamed files, a racer");
        LinkRacer racer;
        ASSERT_NO_FATAL_FAILURE(racer.start(dir.path(), user.path(), stash));
        EXPECT_EQ(saveOnce({{"FAKEFS_NO_TMPFILE", "1"}}), "SAVED\n");
        EXPECT_GT(racer.stop(), 0) << "the racer never raced";
        expectWholeListAndNothingElse();
    }
    ASSERT_TRUE(QFile::remove(file()));
    {
        SCOPED_TRACE("a link renamed over the new file just before its rename");
        const QString planted = stash + QStringLiteral("/planted");
        ASSERT_TRUE(QFile::link(user.path(), planted));
        EXPECT_EQ(saveOnce({{"FAKEFS_PLANT", planted}, {"FAKEFS_PLANT_OVER", QStringLiteral("/LinkList.tp.new.")}}),
                  "SAVED\n");
        EXPECT_FALSE(QFileInfo(planted).isSymLink()) << "the link was never planted";
        expectWholeListAndNothingElse();
    }
}

TEST_F(SavedListTest, FileInTheWayThatCannotBeReplaced)
{
    ASSERT_TRUE(QDir().mkpath(file() + "/inside"));
    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/new", 1));
    QString error;
    EXPECT_FALSE(modDownSession::SaveLinkList(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(temporaryFiles(), QStringList());

    newList();
    error.clear();
    EXPECT_FALSE(modDownSession::SaveLinkList(&error)) << "an empty list cannot remove it either";
    EXPECT_FALSE(error.isEmpty());

    // A folder is no saved list: it is moved aside like any other that does not load.
    EXPECT_EQ(modDownSession::LoadLinkList(), 0);
    ASSERT_EQ(msg.shown().size(), 1);
    EXPECT_TRUE(msg.shown()[0].prompt.startsWith(kCorrupted));
    EXPECT_TRUE(QFileInfo(file() + ".damaged/inside").isDir());
    EXPECT_TRUE(modDownSession::SaveLinkList());
}

TEST_F(SavedListTest, ListNeverSetUpDoesNotReplaceTheSavedOne)
{
    writeFile(record("1", "http://rapidshare.com/files/old"));
    const QByteArray old = readFile();
    ASSERT_TRUE(modMain::CreateDownloadList()); // no site rows yet
    QString error;
    EXPECT_FALSE(modDownSession::SaveLinkList(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readFile(), old);
}

TEST_F(SavedListTest, DataFolderThatDoesNotExist)
{
    qputenv("HAULWISE_DATA_DIR", QFile::encodeName(dir.path() + "/missing"));
    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/new", 1));
    QString error;
    EXPECT_FALSE(modDownSession::SaveLinkList(&error));
    EXPECT_TRUE(error.contains("missing")) << error.toStdString();
}

TEST_F(SavedListTest, KilledSaveLeavesTheOldOrTheNewFileWhole)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(modDownSession::AddLink(QStringLiteral("http://rapidshare.com/files/old%1").arg(i), 1));
    ASSERT_TRUE(modDownSession::SaveLinkList());
    const QByteArray old = readFile();
    ASSERT_FALSE(old.isEmpty());

    QProcessEnvironment env = testsupport::childEnvironment();
    env.insert("HAULWISE_DATA_DIR", dir.path());
    std::mt19937 random(20261217);
    int sawNew = 0;
    for (int round = 0; round < 25; ++round) {
        QProcess helper;
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(SAVE_KILL_HELPER), {QStringLiteral("20000")});
        ASSERT_TRUE(helper.waitForStarted(30000));
        QByteArray out;
        while (!out.contains("READY") && helper.state() == QProcess::Running) {
            helper.waitForReadyRead(60000);
            out += helper.readAllStandardOutput();
        }
        ASSERT_TRUE(out.contains("READY")) << out.toStdString();
        QThread::usleep(std::uniform_int_distribution<int>(0, 60000)(random));
        helper.kill();
        ASSERT_TRUE(helper.waitForFinished(30000));

        const QByteArray now = readFile();
        if (now == old)
            continue;
        ++sawNew;
        newList();
        EXPECT_EQ(modDownSession::LoadLinkList(), 20000) << "round " << round;
        EXPECT_TRUE(msg.shown().isEmpty());
        // Back to the old list for the next round.
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
    }
    EXPECT_GT(sawNew, 0) << "no save ever finished: the kills all came too early";

    // The next save clears any leftover and replaces the file.
    newList();
    ASSERT_EQ(modDownSession::LoadLinkList(), 3);
    ASSERT_TRUE(modDownSession::AddLink("http://rapidshare.com/files/next", 1));
    ASSERT_TRUE(modDownSession::SaveLinkList());
    EXPECT_EQ(temporaryFiles(), QStringList());
    newList();
    EXPECT_EQ(modDownSession::LoadLinkList(), 4);
}

} // namespace

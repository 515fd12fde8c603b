// The real program against hostile service pages and damaged list files: no
// existing file is written into, two transfers never share a file, the saved
// list always loads again, and a list that did not load is kept aside.

#include "tests/mainwindow/AppProcess.h"
#include "tests/mainwindow/DesktopSession.h"

#include "tests/pipeline/ServicePages.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PrintQString.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace apptest {
namespace {

using namespace pipelinetest;

const QString kCorrupted = QStringLiteral("LinkList.tp is corrupted, Last saved list will not be loaded");

class AppUserData : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override
    {
        for (auto& p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    // Every service host goes to the loopback server; links start at once.
    void useServices()
    {
        QStringList map;
        for (const char* host : kServiceHosts)
            map << QStringLiteral("%1=127.0.0.1:%2").arg(QLatin1String(host)).arg(server.port());
        for (const char* host : {kRapidHost, kFileHost})
            map << QStringLiteral("%1=127.0.0.1:%2").arg(QLatin1String(host)).arg(server.port());
        app().setEnv(QStringLiteral("HAULWISE_HOSTS"), map.join(u','));
        app().saveSetting(QStringLiteral("StartAfterCatch"), QStringLiteral("1"));
    }

    QProcess& start(const QString& argument = QString())
    {
        m_processes.push_back(m_app->start(argument));
        return *m_processes.back();
    }

    // Starts the program, then hands it links as a later start does: nothing
    // is downloaded at start-up, handed-over links start at once.
    QProcess& runWithLinks(const QString& links)
    {
        QProcess& running = start();
        EXPECT_GT(app().waitForLinkBox(), 0);
        QProcess& later = start(links);
        EXPECT_TRUE(AppSandbox::waitForExit(later));
        return running;
    }

    // Closes the copy once no download runs any more (a close is refused
    // while one does).
    bool closeWhenIdle(QProcess& process)
    {
        return testsupport::waitUntil(
            [&] {
                process.terminate();
                return AppSandbox::waitForExit(process, 1500);
            },
            90000);
    }

    // A HotFile file whose post reply hands out `address` as the download link.
    void serveHotFileAddress(const HotFileFile& f, const QByteArray& address, const Reply& file)
    {
        server.enqueue(QLatin1String(kHotFileWeb), f.linkPath(), htmlReply(f.filePage()));
        server.enqueue(QLatin1String(kHotFileWeb), f.linkPath(),
                       htmlReply("<html><body><a href=\"" + address
                                 + "\" class=\"click_download\">Click here to download</a></body></html>"));
        server.route(QLatin1String(kHotFileFiles), QStringLiteral("*"), file);
    }

    // A HotFile and a FileFactory file that both come as "same.zip", each
    // file host answering after delayMs.
    struct SameName
    {
        HotFileFile hot;
        FileFactoryFile factory;
    };
    SameName serveSameName(int n, int delayMs)
    {
        const HotFileFile hot{QString::number(900 + n), QStringLiteral("same.zip"), fileContent(300, 'h'), 1000};
        const FileFactoryFile factory{QStringLiteral("ff%1").arg(n), QStringLiteral("same.zip"), fileContent(200, 'f'),
                                      1};
        Reply slowHot = Reply::ok(hot.content);
        Reply slowFactory = Reply::ok(factory.content);
        slowHot.delayMs = slowFactory.delayMs = delayMs;
        serveHotFileAddress(hot, hot.fileUrl().toUtf8(), slowHot);
        server.route(QLatin1String(kFileFactoryWeb), factory.linkPath(), htmlReply(factory.filePage()));
        server.route(QLatin1String(kFileFactoryWeb), factory.secondPath(), htmlReply(factory.secondPage()));
        server.route(QLatin1String(kFileFactoryWeb), u'/' + factory.secondPath(), htmlReply(factory.secondPage()));
        server.route(QLatin1String(kFileFactoryFiles), factory.filePath(), slowFactory);
        return {hot, factory};
    }

    QString downloads() const { return app().downloads(); }
    QStringList filesIn(const QString& folder) const
    {
        return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    }
    qint64 bytesIn(const QString& folder) const
    {
        qint64 total = 0;
        for (const QString& name : filesIn(folder))
            total += QFileInfo(folder + u'/' + name).size();
        return total;
    }

    // A sandbox of its own for each case.
    AppSandbox& freshSandbox()
    {
        m_app = std::make_unique<AppSandbox>();
        return *m_app;
    }
    AppSandbox& app() const { return *m_app; }

    // Starts the program on the saved list as it is, hands `link` to it as a
    // later start does (that start ends with 0 once the link is taken) and
    // ends it with a termination request, as a logout does.
    void handOverAndEnd(const QString& link)
    {
        QProcess& running = start();
        ASSERT_GT(app().waitForLinkBox(), 0);
        QProcess& later = start(link);
        ASSERT_TRUE(AppSandbox::waitForExit(later));
        EXPECT_EQ(later.exitCode(), 0);
        ASSERT_EQ(running.state(), QProcess::Running);
        ASSERT_TRUE(AppSandbox::closeRunningCopy(running));
        EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    }
    QStringList messages() const
    {
        return QString::fromUtf8(app().read(app().msgBoxLog())).split(u'\n', Qt::SkipEmptyParts);
    }
    QString data() const { return app().path(QStringLiteral("data")); }
    // The one message a start with a list kept aside shows: the corrupted
    // list's, naming where it is kept; after a failed start-up, that one.
    void expectOneMessageForTheKeptList(bool failedStart, const QString& kept) const
    {
        const QStringList said = messages();
        EXPECT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        const QString first = said.value(0);
        if (failedStart) {
            EXPECT_TRUE(first.endsWith(QStringLiteral("\tError While Intializing."))) << first.toStdString();
        } else {
            EXPECT_TRUE(first.startsWith(QStringLiteral("Haulwise Download Manager\t16\t") + kCorrupted))
                << first.toStdString();
            EXPECT_TRUE(first.contains(kept)) << first.toStdString();
        }
    }
    static ino_t inodeOf(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }

    LoopbackHttpServer server;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::unique_ptr<AppSandbox> m_app;
};

// A saved list's record of a link, as the save writes it.
QByteArray savedRecord(const QByteArray& site, const QByteArray& link, const QByteArray& status = "Waiting",
                       const QByteArray& folder = QByteArray())
{
    return site + "\r\n" + link + "\r\n?\r\n" + status + "\r\n?\r\n" + folder + "\r\n";
}

// A name from a page or an address loses its control characters before the
// free-name check; the file checked is the file written.
TEST_F(AppUserData, NamesFromPagesNeverWriteIntoAnExistingFile)
{
    struct Case
    {
        const char* name;
        QByteArray addressName; // the download address's last segment, as the page has it
        QString madeFile;       // the new file the download must land in
    };
    const Case cases[] = {
        {"NUL byte in the address", QByteArray("victim.bin\0", 11), QStringLiteral("victim_1.bin")},
        {"NUL byte before the extension", QByteArray("victim\0.bin", 11), QStringLiteral("victim_1.bin")},
        {"escape and delete characters", QByteArray("vic\x1btim.bin\x7f"), QStringLiteral("victim_1.bin")},
        // Taken as the address has it, not decoded: a name of its own.
        {"%00 in the address", QByteArray("victim.bin%00"), QStringLiteral("victim.bin%00")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSandbox& sandbox = freshSandbox();
        server.clearScript();
        const HotFileFile f{QString::number(700 + n++), QStringLiteral("page.zip"), fileContent(300, 'n'), 1000};
        serveHotFileAddress(f, "http://" + QByteArray(kHotFileFiles) + "/get/" + f.id.toUtf8() + "/" + c.addressName,
                            Reply::ok(f.content));

        // The user's own file, in the folder the service downloads to.
        const QByteArray victimBytes = fileContent(5, 'v');
        ASSERT_TRUE(QDir().mkpath(sandbox.downloads()));
        const QString victim = sandbox.downloads() + QStringLiteral("/victim.bin");
        {
            QFile v(victim);
            ASSERT_TRUE(v.open(QIODevice::WriteOnly));
            v.write(victimBytes);
        }

        useServices();
        QProcess& program = runWithLinks(f.link());
        const QString made = downloads() + u'/' + c.madeFile;
        const bool arrived = testsupport::waitUntil([&] { return QFileInfo(made).size() == f.content.size(); }, 60000);
        EXPECT_TRUE(closeWhenIdle(program));
        EXPECT_TRUE(arrived) << "files: " << filesIn(downloads()).join(u' ').toStdString();
        EXPECT_EQ(app().read(victim), victimBytes) << "the existing file was written into";
        EXPECT_EQ(app().read(made), f.content);
        EXPECT_EQ(filesIn(downloads()).size(), 2) << filesIn(downloads()).join(u' ').toStdString();
    }
}

// The fields a saved list holds for a link: name, status, size and folder;
// empty when the list has no record of it.
QStringList savedFields(const QByteArray& list, const QString& link)
{
    const QStringList lines = QString::fromUtf8(list).split(QStringLiteral("\r\n"));
    const qsizetype at = lines.indexOf(link);
    return at >= 1 && at + 4 < lines.size() ? lines.mid(at + 1, 4) : QStringList();
}

// Whatever a page puts into a name, or the user into the download folder, the
// saved list loads again with every link. A name loses its line breaks before
// it reaches the row; a folder keeps them until the list is written.
TEST_F(AppUserData, SavedListReloadsWithEveryLinkWhateverTheFieldsHeld)
{
    struct Case
    {
        const char* name;
        QByteArray addressName;
        const char* folder; // the download folder under home; empty: the default
        QString savedName;
        QString savedStatus;
        const char* savedFolder; // under home; empty: the default
    };
    const Case cases[] = {
        {"CR LF in the name from the page", QByteArray("bad\r\nname.bin"), "", QStringLiteral("badname.bin"),
         QStringLiteral("Complete"), ""},
        {"CR LF and a lone CR in the name", QByteArray("a\rb\r\n\r\nc.bin"), "", QStringLiteral("abc.bin"),
         QStringLiteral("Complete"), ""},
        // No file is made under a folder with a control character: the
        // transfer ends at once, and the row keeps its folder.
        {"CR LF in the download folder", QByteArray("plain.bin"), "Down\r\nloads", QStringLiteral("plain.bin"),
         QStringLiteral("Error"), "Downloads"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        server.clearScript();
        const HotFileFile f{QString::number(800 + n++), QStringLiteral("page.bin"), fileContent(20, 'c'), 1000};
        serveHotFileAddress(f, "http://" + QByteArray(kHotFileFiles) + "/get/" + f.id.toUtf8() + "/" + c.addressName,
                            Reply::ok(f.content));
        useServices();
        if (*c.folder) {
            const QString folder = app().path(QStringLiteral("home/")) + QString::fromUtf8(c.folder);
            app().saveSetting(QStringLiteral("DownDir"), folder);
        }
        const QString savedFolder =
            *c.savedFolder ? app().path(QStringLiteral("home/")) + QString::fromUtf8(c.savedFolder) : downloads();
        // A link of another service, that stays in the list whatever becomes of it.
        const QString other = QStringLiteral("http://depositfiles.com/en/files/keep%1").arg(n);
        // The service's next link starts once the first one's transfer has
        // ended, its row filled in; its page is not served.
        const HotFileFile next{QString::number(850 + n), QStringLiteral("next.bin"), QByteArray(), 1000};

        QProcess& first = runWithLinks(f.link() + u' ' + other + u' ' + next.link());
        ASSERT_TRUE(testsupport::waitUntil(
            [&] {
                for (const auto& request : server.requests()) {
                    if (request.path() == next.linkPath())
                        return true;
                }
                return false;
            },
            60000));
        ASSERT_TRUE(closeWhenIdle(first));
        const QByteArray firstSave = app().read(app().savedList());
        const QStringList row{c.savedName, c.savedStatus, QString(), savedFolder};
        QStringList saved = savedFields(firstSave, f.link());
        ASSERT_EQ(saved.size(), 4) << firstSave.toStdString();
        saved[2].clear(); // the size, however it is written
        EXPECT_EQ(saved, row) << firstSave.toStdString();

        // The next start loads it whole and saves it again at its close.
        QFile::remove(app().msgBoxLog());
        QProcess& second = start();
        ASSERT_GT(app().waitForLinkBox(), 0);
        ASSERT_TRUE(closeWhenIdle(second));
        EXPECT_EQ(app().read(app().msgBoxLog()), QByteArray()) << "the saved list did not load";
        const QByteArray secondSave = app().read(app().savedList());
        EXPECT_EQ(savedFields(secondSave, f.link()), savedFields(firstSave, f.link())) << secondSave.toStdString();
        for (const QString& link : {other, next.link()})
            EXPECT_TRUE(secondSave.contains("\r\n" + link.toUtf8() + "\r\n")) << secondSave.toStdString();
        EXPECT_EQ(secondSave.count("\r\n") % 6, 0);
    }
}

// Two services hand out the same name for the same folder while their file
// hosts are slow: each download gets a file of its own.
TEST_F(AppUserData, TwoTransfersWithOneNameNeverShareAFile)
{
    struct Case
    {
        const char* name;
        bool emptyFileThere; // an empty "same.zip" left from before
    };
    const Case cases[] = {
        {"no file of that name yet", false},
        {"an empty file of that name there", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        server.clearScript();
        const auto [hot, factory] = serveSameName(++n, 5000);
        useServices();
        ASSERT_TRUE(QDir().mkpath(downloads()));
        if (c.emptyFileThere) {
            QFile e(downloads() + QStringLiteral("/same.zip"));
            ASSERT_TRUE(e.open(QIODevice::WriteOnly));
        }

        QProcess& program = runWithLinks(hot.link() + u' ' + factory.link());
        const qint64 both = hot.content.size() + factory.content.size();
        const bool arrived = testsupport::waitUntil([&] { return bytesIn(downloads()) >= both; }, 60000);
        EXPECT_TRUE(closeWhenIdle(program));
        EXPECT_TRUE(arrived) << bytesIn(downloads());
        EXPECT_EQ(filesIn(downloads()), QStringList({QStringLiteral("same.zip"), QStringLiteral("same_1.zip")}));
        const QSet<QByteArray> bodies{app().read(downloads() + QStringLiteral("/same.zip")),
                                      app().read(downloads() + QStringLiteral("/same_1.zip"))};
        EXPECT_EQ(bodies, (QSet<QByteArray>{hot.content, factory.content})) << "a file holds another's body";
    }
}

// A list that does not load is moved aside before anything else is saved, under
// a name that says so and never over an earlier one; a list that loads is
// saved as always.
TEST_F(AppUserData, ListThatFailedToLoadIsKeptAsideNeverOverwritten)
{
    const QByteArray good = "1\r\nhttp://rapidshare.com/files/1/good.zip\r\n?\r\nWaiting\r\n?\r\n\r\n";
    const QByteArray second = "7\r\nhttp://hotfile.com/dl/2/x/second.zip.html\r\n?\r\nWaiting\r\n?\r\n\r\n";
    struct Case
    {
        const char* name;
        QByteArray list;
        QStringList earlier; // damaged lists already kept aside
        QString keptAs;      // empty: the list loads
    };
    QByteArray garbage; // seven lines of bytes that are no text
    for (int line = 0; line < 7; ++line) {
        for (int i = 0; i < 60; ++i)
            garbage += char((line * 60 + i) * 37 % 256 | 0x80);
        garbage += "\r\n";
    }
    QByteArray lineFeeds = good + second + good; // as an editor or a checkout may leave it
    lineFeeds.replace("\r\n", "\n");
    const Case cases[] = {
        {"a cut record", (good + second).chopped(5), {}, QStringLiteral("LinkList.tp.damaged")},
        {"three records whose line ends became LF", lineFeeds, {}, QStringLiteral("LinkList.tp.damaged")},
        {"one record without its last CR LF", good.chopped(2), {}, QStringLiteral("LinkList.tp.damaged")},
        {"junk without a line end", QByteArray("overwritten by something else"), {},
         QStringLiteral("LinkList.tp.damaged")},
        {"binary garbage", garbage, {}, QStringLiteral("LinkList.tp.damaged")},
        {"earlier damaged lists stay",
         good + "x\r\n",
         {QStringLiteral("LinkList.tp.damaged"), QStringLiteral("LinkList.tp.damaged.1")},
         QStringLiteral("LinkList.tp.damaged.2")},
        {"a list that loads", good + second, {}, QString()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        const QString data = app().path(QStringLiteral("data"));
        {
            QFile f(app().savedList());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.list);
        }
        for (const QString& e : c.earlier) {
            QFile f(data + u'/' + e);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("earlier " + e.toUtf8());
        }

        const QString added = QStringLiteral("http://rapidshare.com/files/9%1/added.zip").arg(n++);
        QProcess& running = start(added);
        ASSERT_GT(app().waitForLinkBox(), 0);
        ASSERT_TRUE(closeWhenIdle(running));

        const QString log = QString::fromUtf8(app().read(app().msgBoxLog())).trimmed();
        const QByteArray saved = app().read(app().savedList());
        EXPECT_TRUE(saved.contains(added.toUtf8() + "\r\n")) << saved.toStdString();
        for (const QString& e : c.earlier)
            EXPECT_EQ(app().read(data + u'/' + e), "earlier " + e.toUtf8()) << e.toStdString();
        if (c.keptAs.isEmpty()) {
            EXPECT_EQ(log, QString());
            EXPECT_EQ(saved, good + "1\r\n" + added.toUtf8() + "\r\n?\r\nWaiting\r\n?\r\n\r\n" + second);
            EXPECT_TRUE(QDir(data).entryList({QStringLiteral("*.damaged*")}, QDir::Files).isEmpty());
            continue;
        }
        const QString kept = data + u'/' + c.keptAs;
        EXPECT_EQ(app().read(kept), c.list) << "the damaged list is not kept whole";
        EXPECT_TRUE(log.startsWith(QStringLiteral("Haulwise Download Manager\t16\t") + kCorrupted))
            << log.toStdString();
        EXPECT_TRUE(log.contains(kept)) << log.toStdString();
        EXPECT_EQ(log.count(u'\n'), 0) << "one message only";
        EXPECT_EQ(QDir(data).entryList({QStringLiteral("*.damaged*")}, QDir::Files).size(), c.earlier.size() + 1);
    }
}

// A list with a value the next save would not write back as it was (a site
// the list has no row for, a site written otherwise, a text over its field's
// limit, bytes the encoding does not give back) loads nothing: it is kept
// aside whole and named, and the close saves only what the run took in. The
// save after a start-up that failed before it read the list does the same.
TEST_F(AppUserData, ListWithAValueTheSaveWouldNotWriteBackIsKeptAsideWhole)
{
    const QByteArray good = savedRecord("1", "http://rapidshare.com/files/1/good.zip");
    const QByteArray second = savedRecord("7", "http://hotfile.com/dl/2/x/second.zip.html");
    struct Case
    {
        const char* name;
        QByteArray list;
        bool failedStart; // "Error While Intializing." before the list is read
    };
    const Case cases[] = {
        {"one well-formed record of site 9", savedRecord("9", "http://rapidshare.com/files/3/nine.zip"), false},
        {"a site-0 record among good ones", good + savedRecord("0", "http://rapidshare.com/files/4/zero.zip") + second,
         false},
        {"a site written with a leading zero", good + savedRecord("07", "http://hotfile.com/dl/5/x/z.zip.html"), false},
        {"a site with a blank after it", savedRecord("1 ", "http://rapidshare.com/files/6/blank.zip") + second, false},
        {"a status longer than its field", good + savedRecord("7", "http://hotfile.com/dl/7/x/s.html", QByteArray(51, 's')),
         false},
        {"a byte that is no text in the link", good + savedRecord("1", "http://rapidshare.com/files/8/\xff.zip"), false},
        {"an overlong sequence in the folder",
         savedRecord("1", "http://rapidshare.com/files/9/o.zip", "Complete", "/home/u\xc0\xaf" "Downloads") + second, false},
        {"a record of site 9 at a save after a failed start-up",
         good + savedRecord("9", "http://rapidshare.com/files/10/nine.zip"), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        {
            QFile f(app().savedList());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.list);
        }
        if (c.failedStart)
            app().saveSetting(QStringLiteral("CreatSubDir"), QStringLiteral("yes"));

        const QString link = rapidLink(500 + n++);
        handOverAndEnd(link);

        const QString kept = app().savedList() + QStringLiteral(".damaged");
        EXPECT_EQ(app().read(kept), c.list) << "the list is not kept whole";
        EXPECT_EQ(app().read(app().savedList()), savedRecord("1", link.toUtf8()));
        expectOneMessageForTheKeptList(c.failedStart, kept);
    }
}

// A saved list the program may not read, and one over the size cap, are no
// lists to load and none to replace: the very file is kept aside under the
// damaged list's name, and the save writes the run's links beside it.
TEST_F(AppUserData, ListItCannotReadOrOverTheSizeCapIsKeptNotReplaced)
{
    const QByteArray good = savedRecord("1", "http://rapidshare.com/files/1/good.zip")
                            + savedRecord("7", "http://hotfile.com/dl/2/x/second.zip.html");
    // A whole record once read, its name a hole of zeros past the cap: a
    // sparse file, so nothing big is written.
    const QByteArray head = "1\r\nhttp://rapidshare.com/files/3/huge.zip\r\n";
    const QByteArray tail = "\r\nWaiting\r\n?\r\n\r\n";
    const qint64 hugeSize = (qint64(256) << 20) + 1024;
    enum class Kind { Unreadable, OverTheCap };
    struct Case
    {
        const char* name;
        Kind kind;
        bool failedStart; // "Error While Intializing." before the list is read
    };
    const Case cases[] = {
        {"a list the program may not read", Kind::Unreadable, false},
        {"a sparse list over the size cap", Kind::OverTheCap, false},
        {"a list the program may not read, at a save after a failed start-up", Kind::Unreadable, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        {
            QFile f(app().savedList());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            if (c.kind == Kind::Unreadable) {
                f.write(good);
            } else {
                f.write(head);
                ASSERT_TRUE(f.seek(hugeSize - tail.size()));
                f.write(tail);
            }
        }
        ASSERT_EQ(QFileInfo(app().savedList()).size(), c.kind == Kind::Unreadable ? good.size() : hugeSize);
        const ino_t inode = inodeOf(app().savedList());
        if (c.kind == Kind::Unreadable)
            app().denyOpen(app().savedList());
        if (c.failedStart)
            app().saveSetting(QStringLiteral("CreatSubDir"), QStringLiteral("yes"));

        const QString link = rapidLink(600 + n++);
        handOverAndEnd(link);

        const QString kept = app().savedList() + QStringLiteral(".damaged");
        EXPECT_EQ(inodeOf(kept), inode) << "the list is not the file it was";
        if (c.kind == Kind::Unreadable) {
            EXPECT_EQ(app().read(kept), good);
        } else {
            QFile f(kept);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.size(), hugeSize);
            EXPECT_EQ(f.read(head.size()), head);
            ASSERT_TRUE(f.seek(hugeSize - tail.size()));
            EXPECT_EQ(f.read(tail.size()), tail);
        }
        EXPECT_EQ(app().read(app().savedList()), savedRecord("1", link.toUtf8()));
        expectOneMessageForTheKeptList(c.failedStart, kept);
    }
}

// Whatever is left under the save's old temporary name (a folder, empty or
// not, a FIFO, a link to a user's file) neither stops the save nor is touched
// by it: a link handed over is saved at the user's close and at a
// termination request alike, and what was there stays as it was.
TEST_F(AppUserData, NothingLeftUnderATemporaryNameStopsTheSave)
{
    desktoptest::DesktopSession screen;
    QString why;
    if (!screen.startScreen(&why))
        GTEST_SKIP() << "no virtual screen for the close button: " << why.toStdString();

    enum class Planted { EmptyFolder, Folder, Fifo, Link };
    enum class End { CloseButton, Termination };
    struct Case
    {
        const char* name;
        Planted planted;
        End end;
    };
    const Case cases[] = {
        {"empty folder, closed", Planted::EmptyFolder, End::CloseButton},
        {"empty folder, terminated", Planted::EmptyFolder, End::Termination},
        {"folder with a file, closed", Planted::Folder, End::CloseButton},
        {"folder with a file, terminated", Planted::Folder, End::Termination},
        {"FIFO, closed", Planted::Fifo, End::CloseButton},
        {"FIFO, terminated", Planted::Fifo, End::Termination},
        {"link to a user's file, closed", Planted::Link, End::CloseButton},
        {"link to a user's file, terminated", Planted::Link, End::Termination},
    };
    const QByteArray old = savedRecord("1", "http://rapidshare.com/files/1/old.zip");
    const QByteArray notes = "the user's notes\n";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        app().showOn(screen.display);
        {
            QFile f(app().savedList());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
        }
        const QString planted = app().savedList() + QStringLiteral(".new");
        const QString user = app().path(QStringLiteral("home/notes.txt"));
        for (const QString& file : {user, planted + QStringLiteral("/inside.txt")}) {
            if (file != user && c.planted != Planted::Folder)
                continue;
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(notes);
        }
        switch (c.planted) {
        case Planted::EmptyFolder: ASSERT_TRUE(QDir().mkdir(planted)); break;
        case Planted::Folder: break;
        case Planted::Fifo: ASSERT_EQ(::mkfifo(QFile::encodeName(planted).constData(), 0600), 0); break;
        case Planted::Link: ASSERT_TRUE(QFile::link(user, planted)); break;
        }

        QProcess& running = start();
        ASSERT_GT(app().waitForLinkBox(), 0);
        const QString link = rapidLink(700 + n++);
        QProcess& later = start(link);
        ASSERT_TRUE(AppSandbox::waitForExit(later));
        EXPECT_EQ(later.exitCode(), 0) << "the link was not handed over";
        if (c.end == End::CloseButton) {
            const QString window = screen.waitForWindow(QStringLiteral("^Haulwise Download Manager$"));
            ASSERT_FALSE(window.isEmpty()) << "the window never showed";
            screen.clickAt(window, 780, 18); // the Close button
        } else {
            running.terminate();
        }
        const bool ended = AppSandbox::waitForExit(running, 30000);
        EXPECT_TRUE(ended) << "the program did not end";
        if (!ended) {
            running.kill();
            running.waitForFinished(10000);
        }

        EXPECT_EQ(messages(), QStringList());
        EXPECT_EQ(app().read(app().savedList()), old + savedRecord("1", link.toUtf8())) << "the link was lost";
        const QFileInfo there(planted);
        switch (c.planted) {
        case Planted::EmptyFolder:
            EXPECT_TRUE(there.isDir() && QDir(planted).isEmpty());
            break;
        case Planted::Folder:
            EXPECT_EQ(app().read(planted + QStringLiteral("/inside.txt")), notes);
            EXPECT_EQ(QDir(planted).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
            break;
        case Planted::Fifo: {
            struct stat st {};
            EXPECT_EQ(::lstat(QFile::encodeName(planted).constData(), &st), 0);
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
            break;
        }
        case Planted::Link: EXPECT_EQ(there.symLinkTarget(), user); break;
        }
        EXPECT_EQ(app().read(user), notes);
        EXPECT_EQ(QDir(data()).entryList({QStringLiteral("LinkList.tp.new.*")}, QDir::AllEntries | QDir::System),
                  QStringList())
            << "a temporary file was left";
    }
}

// A download folder on a file system without file locks (a share without its
// lock service): creating a file exclusively is the whole claim, so each
// transfer still gets a new file of its own, no existing file is reused or
// written into, and nothing else is left in the folder. Where no name is ever
// free, the row ends in Error at once and the program goes on answering.
TEST_F(AppUserData, FolderWithoutFileLocksStillGivesEachTransferAFileOfItsOwn)
{
    struct Case
    {
        const char* name;
        const char* flockError;
        const char* existing; // a "same.zip" there before with this text; nullptr: none
        bool twoTransfers;    // a second service hands out the same name
        bool noNameFree;      // every create finds a file, every open none
        QStringList files;    // what the folder holds at the end
    };
    const Case cases[] = {
        {"ENOLCK", "ENOLCK", nullptr, false, false, {"same.zip"}},
        {"ENOLCK, a non-empty file there", "ENOLCK", "the user's own file", false, false, {"same.zip", "same_1.zip"}},
        {"ENOSYS, an empty file there", "ENOSYS", "", false, false, {"same.zip", "same_1.zip"}},
        {"EOPNOTSUPP", "EOPNOTSUPP", nullptr, false, false, {"same.zip"}},
        {"ENOLCK, two transfers with one name", "ENOLCK", nullptr, true, false, {"same.zip", "same_1.zip"}},
        {"no name ever free", "ENOLCK", nullptr, false, true, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        server.clearScript();
        // Slow files: both transfers hold their names at once.
        const auto [hot, factory] = serveSameName(++n, c.twoTransfers ? 4000 : 0);
        useServices();

        ASSERT_TRUE(QDir().mkpath(downloads()));
        const QString same = downloads() + QStringLiteral("/same.zip");
        if (c.existing) {
            QFile e(same);
            ASSERT_TRUE(e.open(QIODevice::WriteOnly));
            e.write(c.existing);
        }
        QList<QByteArray> bodies{hot.content};
        if (c.existing)
            bodies << QByteArray(c.existing);
        if (c.twoTransfers)
            bodies << factory.content;
        std::sort(bodies.begin(), bodies.end());
        qint64 total = 0;
        for (const QByteArray& b : bodies)
            total += b.size();

        // A claim that creates files without end stops at 20.
        app().useFakeFileSystem(downloads(), c.flockError, 20, c.noNameFree);

        const int before = server.connectionCount();
        QProcess& program = runWithLinks(c.twoTransfers ? hot.link() + u' ' + factory.link() : hot.link());
        if (c.noNameFree) {
            // The file host's connection opens and closes with nothing asked:
            // the claim gave up.
            int posted = -1;
            const bool gaveUp = testsupport::waitUntil(
                [&] {
                    for (const auto& r : server.requests()) {
                        if (r.method == "POST" && r.connection > before)
                            posted = r.connection;
                    }
                    return posted > 0 && server.connectionCount() > posted && server.openConnections() == 0;
                },
                30000);
            EXPECT_TRUE(gaveUp) << "the claim of a name never ended";
            if (!gaveUp) {
                program.kill();
                program.waitForFinished(10000);
                continue;
            }
            EXPECT_TRUE(closeWhenIdle(program)) << "the program no longer answers";
            const QList<QByteArray> lines = app().read(app().savedList()).split('\n');
            const qsizetype at = lines.indexOf(hot.link().toUtf8() + '\r');
            ASSERT_GE(at, 0);
            ASSERT_GT(lines.size(), at + 2);
            EXPECT_EQ(lines[at + 2], "Error\r");
            EXPECT_EQ(filesIn(downloads()), QStringList()) << filesIn(downloads()).join(u' ').toStdString();
            continue;
        }
        // Bytes enough, or more files than the case allows: a claim that
        // goes on creating shows at once.
        const bool arrived = testsupport::waitUntil(
            [&] { return bytesIn(downloads()) >= total || filesIn(downloads()).size() > c.files.size(); }, 60000);
        EXPECT_TRUE(closeWhenIdle(program));
        EXPECT_TRUE(arrived) << bytesIn(downloads());
        EXPECT_EQ(filesIn(downloads()), c.files) << filesIn(downloads()).join(u' ').toStdString();
        QList<QByteArray> found;
        for (const QString& f : filesIn(downloads()))
            found << app().read(downloads() + u'/' + f);
        std::sort(found.begin(), found.end());
        EXPECT_EQ(found, bodies) << "a file does not hold one body whole";
        if (c.existing) {
            EXPECT_EQ(app().read(same), QByteArray(c.existing)) << "the existing file was written into";
        }
    }
}

} // namespace
} // namespace apptest

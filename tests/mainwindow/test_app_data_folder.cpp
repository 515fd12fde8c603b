// The real program and its data folder: a folder others may enter is made
// private and the list written for the user alone; another user's folder, or
// a path that is no absolute path, stops the start with one message; a save
// raced by a link renamed over its new file still leaves the whole list; and
// a FIFO under the captcha picture's name neither hangs the window nor keeps
// the program from ending.

#include "tests/mainwindow/AppProcess.h"

#include "tests/downloadlist/LinkRacer.h"
#include "tests/pipeline/ServicePages.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace apptest {
namespace {

using namespace pipelinetest;

const QByteArray kOldRecord = "1\r\nhttp://rapidshare.com/files/1/old.zip\r\n?\r\nWaiting\r\n?\r\n\r\n";
const QString kCannotStart = QStringLiteral("Haulwise Download Manager can not start: its data folder ");
const QString kNotHandedOver = QStringLiteral(" The links were not handed over.");

struct stat statOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

class AppDataFolder : public SandboxTest
{
protected:
    static void chmod(const QString& path, mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
};

// A data folder of the user's own that others may enter is made 0700 at the
// start, and the list is saved 0600; a link to such a folder means that folder.
TEST_F(AppDataFolder, FolderOpenToOthersIsMadePrivateAndTheListTheUsersAlone)
{
    struct Case
    {
        const char* name;
        mode_t mode;
        bool throughALink;
    } cases[] = {
        {"0777", 0777, false},
        {"0755", 0755, false},
        {"0755 named through a link", 0755, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        QString folder = data();
        if (c.throughALink) {
            folder = app().path(QStringLiteral("real-data"));
            ASSERT_TRUE(QDir().mkdir(folder));
            const QString link = app().path(QStringLiteral("linked-data"));
            ASSERT_TRUE(QFile::link(folder, link));
            app().setEnv(QStringLiteral("HAULWISE_DATA_DIR"), link);
        }
        chmod(folder, c.mode);
        write(folder + QStringLiteral("/LinkList.tp"), kOldRecord);
        chmod(folder + QStringLiteral("/LinkList.tp"), 0644);

        QProcess& running = start(rapidLink(5));
        ASSERT_TRUE(waitForPublished());
        EXPECT_EQ(statOf(folder).st_mode & 07777, 0700u) << "while it runs";
        ASSERT_TRUE(AppSandbox::closeRunningCopy(running));

        const struct stat list = statOf(folder + QStringLiteral("/LinkList.tp"));
        EXPECT_TRUE(S_ISREG(list.st_mode));
        EXPECT_EQ(list.st_mode & 07777, 0600u);
        const QByteArray saved = app().read(folder + QStringLiteral("/LinkList.tp"));
        EXPECT_TRUE(saved.startsWith(kOldRecord)) << saved.toStdString();
        EXPECT_TRUE(saved.contains("\r\n" + rapidLink(5).toUtf8() + "\r\n")) << saved.toStdString();
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
        if (c.throughALink) {
            EXPECT_TRUE(QFileInfo(app().path(QStringLiteral("linked-data"))).isSymLink());
        }
    }
}

// Another user's data folder is never used: the start says so once, naming
// the folder and its owner, and ends with 1; that user's list is neither
// loaded nor written, and the folder is left as it is.
TEST_F(AppDataFolder, AnotherUsersFolderIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the folder to another user";
    for (const QString& argument : {rapidLink(6), QString()}) {
        SCOPED_TRACE(argument.isEmpty() ? "without links" : "with a link");
        freshSandbox();
        const QString list = data() + QStringLiteral("/LinkList.tp");
        write(list, kOldRecord);
        ASSERT_EQ(::chown(QFile::encodeName(list).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chown(QFile::encodeName(data()).constData(), 65534, 65534), 0);
        chmod(data(), 0755);
        const struct stat listBefore = statOf(list);

        QProcess& program = start(argument);
        ASSERT_TRUE(AppSandbox::waitForExit(program));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);

        const QStringList said = messages();
        ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        const QString text = said[0].section(u'\t', 2);
        EXPECT_TRUE(text.startsWith(kCannotStart + data() + QStringLiteral(" belongs to another user (")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("user id 65534"))) << text.toStdString();
        EXPECT_EQ(text.endsWith(kNotHandedOver), !argument.isEmpty()) << text.toStdString();

        EXPECT_EQ(app().read(list), kOldRecord);
        const struct stat listAfter = statOf(list);
        EXPECT_EQ(listAfter.st_ino, listBefore.st_ino);
        EXPECT_EQ(listAfter.st_mtim.tv_nsec, listBefore.st_mtim.tv_nsec);
        EXPECT_EQ(listAfter.st_uid, 65534u);
        EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList({QStringLiteral("LinkList.tp")}));
        const struct stat folder = statOf(data());
        EXPECT_EQ(folder.st_mode & 07777, 0755u);
        EXPECT_EQ(folder.st_uid, 65534u);
    }
}

// HAULWISE_DATA_DIR that is no absolute path would give a list per working
// folder ("data") or a folder named "~" ("~/x"): the start is refused with
// one message naming it, and nothing is made.
TEST_F(AppDataFolder, DataFolderThatIsNoAbsolutePathIsRefusedAndNothingMade)
{
    for (const char* given : {"data-here", "~/x", "./d/e"}) {
        SCOPED_TRACE(given);
        freshSandbox();
        const QString cwd = app().path(QStringLiteral("cwd"));
        ASSERT_TRUE(QDir().mkdir(cwd));
        app().setEnv(QStringLiteral("HAULWISE_DATA_DIR"), QLatin1String(given));
        const QDir home(app().path(QStringLiteral("home")));
        const QStringList homeBefore = home.entryList(QDir::AllEntries | QDir::Hidden);

        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(app().environment());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setWorkingDirectory(cwd);
        p->start(QStringLiteral(HAULWISE_APP), {rapidLink(7)});
        QProcess& program = m_processes.add(std::move(p));
        ASSERT_TRUE(AppSandbox::waitForExit(program));
        EXPECT_EQ(program.exitCode(), 1);

        const QStringList said = messages();
        ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        const QString text = said[0].section(u'\t', 2);
        EXPECT_TRUE(text.startsWith(kCannotStart + QLatin1String(given) + QStringLiteral(" is no absolute path")))
            << text.toStdString();
        EXPECT_TRUE(text.endsWith(kNotHandedOver)) << text.toStdString();
        EXPECT_EQ(QDir(cwd).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
        EXPECT_EQ(home.entryList(QDir::AllEntries | QDir::Hidden), homeBefore);
    }
}

// Another process of the user renames a link to the user's file over every
// new file the close's save of 20,000 records makes, the moment it appears:
// the list is still a regular file with every record, and the user's file is
// never written.
TEST_F(AppDataFolder, SaveRacedByALinkRenamedOverItsNewFileLeavesTheWholeList)
{
    freshSandbox();
    QByteArray records;
    for (int i = 0; i < 20000; ++i)
        records += "7\r\nhttp://hotfile.com/dl/" + QByteArray::number(i) + "/f.zip\r\n?\r\nWaiting\r\n?\r\n\r\n";
    write(app().savedList(), records);
    const UsersFile notes(app().path(QStringLiteral("home/notes.txt")));
    const QString stash = app().path(QStringLiteral("stash"));
    ASSERT_TRUE(QDir().mkdir(stash));

    QProcess& running = start();
    ASSERT_TRUE(waitForPublished());
    LinkRacer racer;
    ASSERT_NO_FATAL_FAILURE(racer.start(data(), notes.path(), stash));

    ASSERT_TRUE(AppSandbox::closeRunningCopy(running));
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    EXPECT_GT(racer.stop(), 0) << "the racer never raced";

    const struct stat list = statOf(app().savedList());
    EXPECT_TRUE(S_ISREG(list.st_mode)) << "the list is no regular file";
    EXPECT_TRUE(app().read(app().savedList()) == records) << "the list does not hold every record";
    notes.expectUnchanged();
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
}

// FIFOs renamed over "CAP.gif" all the while the MegaUpload picture is
// fetched and the captcha dialog is up: the window still takes links, and a
// termination request still ends the program with every link saved.
TEST_F(AppDataFolder, FifoUnderThePicturesNameNeitherHangsTheWindowNorStopsTheEnd)
{
    freshSandbox();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    const MegaUploadFile first{"CAPFIFO1", "first.bin", fileContent(1, 'a'), 2};
    const MegaUploadFile second{"CAPFIFO2", "second.bin", fileContent(1, 'b'), 2};
    serveMegaUpload(server, first);
    QStringList hosts;
    for (const char* host : {kMegaUploadWeb, kMegaUploadFiles, kMegaUploadCaptcha})
        hosts << QStringLiteral("%1=127.0.0.1:%2").arg(QLatin1String(host)).arg(server.port());
    app().setEnv(QStringLiteral("HAULWISE_HOSTS"), hosts.join(u','));
    app().saveSetting(QStringLiteral("StartAfterCatch"), QStringLiteral("1"));

    QProcess& running = start();
    ASSERT_TRUE(waitForPublished());

    std::atomic<bool> stop{false};
    std::thread planter([&] {
        const QByteArray cap = QFile::encodeName(data() + QStringLiteral("/CAP.gif"));
        for (int n = 0; !stop; ++n) {
            const QByteArray fifo = QFile::encodeName(data() + QStringLiteral("/.fifo-%1").arg(n));
            if (::mkfifo(fifo.constData(), 0600) == 0)
                ::rename(fifo.constData(), cap.constData());
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });
    struct Join
    {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Join()
        {
            stop = true;
            thread.join();
        }
    } join{stop, planter};

    QProcess& handOff = start(first.link());
    ASSERT_TRUE(AppSandbox::waitForExit(handOff));
    const QString picture = QStringLiteral("/gencap.php?") + first.id + QStringLiteral(".gif");
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return std::any_of(server.requests().begin(), server.requests().end(),
                               [&](const auto& r) { return r.target == picture.toUtf8(); });
        },
        60000))
        << "the picture was never fetched";
    // The dialog comes up and reads the picture meanwhile.
    testsupport::waitUntil([] { return false; }, 2000);

    QProcess& later = start(second.link());
    EXPECT_TRUE(AppSandbox::waitForExit(later)) << "the window does not take links";
    running.terminate();
    const bool ended = AppSandbox::waitForExit(running, 30000);
    EXPECT_TRUE(ended) << "a termination request did not end it";
    if (!ended)
        return;
    EXPECT_EQ(running.exitStatus(), QProcess::NormalExit);
    const QByteArray saved = app().read(app().savedList());
    EXPECT_TRUE(saved.contains("\r\n" + first.link().toUtf8() + "\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("\r\n" + second.link().toUtf8() + "\r\n")) << saved.toStdString();
}

} // namespace
} // namespace apptest

// The real program against what a second session, a message left waiting or
// a planted file does to the program folder: links it took in are saved, one
// copy uses the saved list, no file is written through a planted name, and no
// FIFO or device under one of its names hangs or crashes it.

#include "tests/mainwindow/AppProcess.h"

#include "common/LinkHandoff.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace apptest {
namespace {

const QString kCorrupted = QStringLiteral("LinkList.tp is corrupted, Last saved list will not be loaded");
const QByteArray kOldRecord = "1\r\nhttp://rapidshare.com/files/1/old.zip\r\n?\r\nWaiting\r\n?\r\n\r\n";

class AppListGuard : public ::testing::Test
{
protected:
    AppSandbox& freshSandbox()
    {
        m_app = std::make_unique<AppSandbox>();
        return *m_app;
    }
    AppSandbox& app() const { return *m_app; }

    QProcess& start(const QString& argument = QString()) { return m_processes.add(m_app->start(argument)); }
    QProcess& startHelper(const QString& argument)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(app().environment());
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(HAULWISE_HELPER), {argument});
        return m_processes.add(std::move(p));
    }

    // The copy has published a link box in the settings: it takes links from here on.
    bool waitForPublished() const
    {
        return testsupport::waitUntil([&] { return app().setting(QStringLiteral("AppTextHandle")).toInt() > 0; },
                                      60000);
    }
    // Up and settled: published its link box, or ended by itself.
    void waitForSettled(QProcess& p) const
    {
        testsupport::waitUntil(
            [&] { return p.state() == QProcess::NotRunning || app().setting(QStringLiteral("AppTextHandle")).toInt() > 0; },
            60000);
    }

    QStringList messages() const
    {
        return QString::fromUtf8(app().read(app().msgBoxLog())).split(u'\n', Qt::SkipEmptyParts);
    }
    QString data() const { return app().path(QStringLiteral("data")); }
    void write(const QString& file, const QByteArray& bytes) const
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static void makeFifo(const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }

    std::unique_ptr<AppSandbox> m_app;
    ChildProcesses m_processes; // ended before the sandbox goes
};

// Links that reach the program while a start-up message waits for its OK
// (later starts, the helper's relay, its own command line) are saved by a
// termination request that comes before the OK, and no message the start-up
// would show after the request waits.
TEST_F(AppListGuard, LinksTakenWhileAStartUpMessageWaitsAreSavedAtATerminationRequest)
{
    enum class Box { DamagedList, InitialisingError };
    struct Case
    {
        const char* name;
        Box box;
        bool ownLink; // the waiting copy was started with a link itself
        // The waiting copy can not write its settings: their message is the
        // one that waits, and the case's box would come after the request.
        bool settingsReadOnly;
    };
    const Case cases[] = {
        {"damaged list", Box::DamagedList, false, false},
        {"damaged list, started with a link", Box::DamagedList, true, false},
        {"initialising error before the saved list was read", Box::InitialisingError, false, false},
        {"initialising error after the request, started with a link", Box::InitialisingError, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        const QByteArray damaged = kOldRecord + "7\r\nhttp://hotfile.com/dl/1/cut.zip\r\n?\r\n";
        write(app().savedList(), c.box == Box::DamagedList ? damaged : kOldRecord);
        if (c.box == Box::InitialisingError)
            app().saveSetting(QStringLiteral("CreatSubDir"), QStringLiteral("yes"));
        // Real message boxes, that wait.
        app().setEnv(QStringLiteral("HAULWISE_MSGBOX_LOG"), QString());

        QStringList links;
        if (c.ownLink)
            links << rapidLink(100);
        app().setEnv(QStringLiteral("HAULWISE_REGISTRY_READONLY"), QLatin1String(c.settingsReadOnly ? "1" : "0"));
        QProcess& waiting = start(c.ownLink ? links.first() : QString());
        app().setEnv(QStringLiteral("HAULWISE_REGISTRY_READONLY"), QStringLiteral("0"));
        if (c.settingsReadOnly) {
            // Found through its lock alone.
            ASSERT_TRUE(testsupport::waitUntil(
                [] { return win32::IsWindow(LinkHandoff::PublishedLinkBox()); }, 60000));
        } else {
            ASSERT_TRUE(waitForPublished());
        }
        // Each later start and the relay end only once the waiting copy has taken the link.
        for (int n = 1; n <= 3; ++n) {
            links << rapidLink(n);
            QProcess& later = start(links.last());
            ASSERT_TRUE(AppSandbox::waitForExit(later)) << "a later start runs as a second copy";
            EXPECT_EQ(later.exitCode(), 0);
        }
        // The relay finds the running copy through the settings only.
        if (!c.settingsReadOnly) {
            links << rapidLink(4);
            QProcess& relay = startHelper(links.last());
            ASSERT_TRUE(AppSandbox::waitForExit(relay));
            EXPECT_EQ(relay.exitCode(), 0);
        }
        ASSERT_EQ(waiting.state(), QProcess::Running) << "the message did not wait";

        ASSERT_EQ(::kill(pid_t(waiting.processId()), SIGTERM), 0);
        ASSERT_TRUE(AppSandbox::waitForExit(waiting, 15000)) << "still running after the request";
        EXPECT_EQ(waiting.exitStatus(), QProcess::NormalExit);
        const QByteArray saved = app().read(app().savedList());
        for (const QString& link : links)
            EXPECT_TRUE(saved.contains(link.toUtf8() + "\r\n")) << link.toStdString() << " was lost";
        EXPECT_EQ(saved.count("\r\n") % 6, 0);
        if (c.box == Box::DamagedList) {
            EXPECT_EQ(app().read(app().savedList() + QStringLiteral(".damaged")), damaged);
        } else {
            EXPECT_TRUE(saved.contains(kOldRecord)) << "the list saved before was lost";
        }
    }
}

// One copy uses the saved list, whatever runtime folder each start names: a
// later start hands its links over when it can reach the running copy, and
// otherwise says so in one message and ends. The running copy's list is whole.
TEST_F(AppListGuard, OneCopyUsesTheSavedListWhateverRuntimeFolderEachNames)
{
    enum class Later { OtherRuntimeFolder, RuntimeFolderRemoved };
    struct Case
    {
        const char* name;
        Later later;
        bool withLink;
    };
    const Case cases[] = {
        {"another session's runtime folder, no links", Later::OtherRuntimeFolder, false},
        {"another session's runtime folder, with a link", Later::OtherRuntimeFolder, true},
        {"the runtime folder removed under the running copy", Later::RuntimeFolderRemoved, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        const QString firstRuntime = app().path(QStringLiteral("run-1"));
        app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), firstRuntime);
        QProcess& first = start(rapidLink(1));
        ASSERT_TRUE(waitForPublished());

        if (c.later == Later::OtherRuntimeFolder)
            app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), app().path(QStringLiteral("run-2")));
        else
            ASSERT_TRUE(QDir(firstRuntime).removeRecursively());
        QProcess& later = start(c.withLink ? rapidLink(2) : QString());
        ASSERT_TRUE(AppSandbox::waitForExit(later)) << "the later start runs as a second copy";
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(first.state(), QProcess::Running);

        const QStringList said = messages();
        ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        EXPECT_TRUE(said[0].contains(data())) << said[0].toStdString();
        EXPECT_EQ(said[0].contains(QStringLiteral("links were not handed over")), c.withLink) << said[0].toStdString();

        ASSERT_TRUE(AppSandbox::closeRunningCopy(first));
        const QByteArray saved = app().read(app().savedList());
        EXPECT_TRUE(saved.contains(rapidLink(1).toUtf8() + "\r\n")) << saved.toStdString();
        EXPECT_EQ(saved.count("\r\n"), 6) << saved.toStdString();
    }
}

// A name planted where the save makes its new file is removed, never written
// through: the file it points at stays as it was.
TEST_F(AppListGuard, TheSaveNeverWritesThroughAPlantedName)
{
    struct Case
    {
        const char* name;
        const char* planted; // the link's name in the program folder
        bool targetExists;
    };
    const Case cases[] = {
        {"link to a user's file as the new file", "LinkList.tp.new", true},
        {"link to a missing file as the new file", "LinkList.tp.new", false},
        {"link to a user's file as the saved list", "LinkList.tp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        const QString victim = app().path(QStringLiteral("home/notes.txt"));
        const QByteArray notes =
            QLatin1String(c.planted) == QLatin1String("LinkList.tp") ? kOldRecord : QByteArray("my notes\n");
        if (c.targetExists)
            write(victim, notes);
        ASSERT_TRUE(QFile::link(victim, data() + u'/' + QLatin1String(c.planted)));

        QProcess& running = start(rapidLink(5));
        ASSERT_TRUE(waitForPublished());
        ASSERT_TRUE(AppSandbox::closeRunningCopy(running));

        EXPECT_EQ(QFileInfo::exists(victim), c.targetExists) << "a file was made through the link";
        if (c.targetExists) {
            EXPECT_EQ(app().read(victim), notes) << "the linked file was written";
        }
        const QFileInfo saved(app().savedList());
        EXPECT_FALSE(saved.isSymLink());
        EXPECT_TRUE(app().read(app().savedList()).contains(rapidLink(5).toUtf8() + "\r\n"));
        EXPECT_FALSE(QFileInfo::exists(app().savedList() + QStringLiteral(".new")));
    }
}

// A FIFO or a device under one of the program's names: no start hangs or
// crashes, the saved list's name is taken as a list that did not load, and a
// lock file that is no file stops the start with one message naming it.
TEST_F(AppListGuard, SpecialFilesUnderItsNamesNeitherHangNorCrashIt)
{
    enum class Kind { Fifo, LinkToZero, NoLocks };
    struct Case
    {
        const char* name;
        Kind kind;
        std::function<QString(const AppSandbox&)> where;
        bool runs;          // the start goes on and saves its link at the end
        QString message;    // what its one message begins with; none when empty
    };
    const auto inProgram = [](const char* name) {
        return [name](const AppSandbox& a) { return a.path(QStringLiteral("data/")) + QLatin1String(name); };
    };
    const auto runtimeLock = [](const AppSandbox& a) {
        return a.path(QStringLiteral("run/")) + StartUp::MutexName() + QStringLiteral(".lock");
    };
    const Case cases[] = {
        {"FIFO as the saved list", Kind::Fifo, inProgram("LinkList.tp"), true, kCorrupted},
        {"saved list a link to /dev/zero", Kind::LinkToZero, inProgram("LinkList.tp"), true, kCorrupted},
        {"FIFO as the save's new file", Kind::Fifo, inProgram("LinkList.tp.new"), true, QString()},
        {"FIFO as the lock beside the list", Kind::Fifo, inProgram("LinkList.tp.lock"), false,
         QStringLiteral("Haulwise Download Manager can not start")},
        {"FIFO as the single-instance lock", Kind::Fifo, runtimeLock, false,
         QStringLiteral("Haulwise Download Manager can not start")},
        // Nothing planted: a program folder whose file system can not lock
        // guards nothing, and the start goes on.
        {"program folder without file locks", Kind::NoLocks, inProgram("LinkList.tp.lock"), true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        // A runtime folder of its own, to plant the lock in.
        const QString runtime = app().path(QStringLiteral("run"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), runtime);
        const QString planted = c.where(app());
        switch (c.kind) {
        case Kind::Fifo: makeFifo(planted); break;
        case Kind::LinkToZero: ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), planted)); break;
        case Kind::NoLocks: app().useFakeFileSystem(data(), "ENOLCK"); break;
        }

        QProcess& program = start(rapidLink(7));
        waitForSettled(program);
        if (c.runs) {
            ASSERT_EQ(program.state(), QProcess::Running) << "ended: " << program.exitCode();
            program.terminate();
        }
        if (!AppSandbox::waitForExit(program, 30000)) {
            ADD_FAILURE() << "hangs";
            program.kill();
            program.waitForFinished(10000);
            continue;
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "crashed";

        const QStringList said = messages();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
            EXPECT_TRUE(said[0].section(u'\t', 2).startsWith(c.message)) << said[0].toStdString();
        }
        const QByteArray saved = app().read(app().savedList());
        EXPECT_EQ(saved.contains(rapidLink(7).toUtf8() + "\r\n"), c.runs) << saved.toStdString();
        if (c.message == kCorrupted) {
            // Kept aside as it was, and named.
            const QString kept = app().savedList() + QStringLiteral(".damaged");
            const QFileInfo keptInfo(kept);
            EXPECT_TRUE(c.kind == Kind::Fifo ? !keptInfo.isFile() && keptInfo.exists() : keptInfo.isSymLink());
            EXPECT_TRUE(said.value(0).contains(kept));
        }
        if (!c.runs) {
            EXPECT_TRUE(said.value(0).contains(planted)) << "the message does not name " << planted.toStdString();
            // The helper's relay finds no running copy through it and ends.
            QProcess& relay = startHelper(rapidLink(8));
            EXPECT_TRUE(AppSandbox::waitForExit(relay, 30000)) << "the relay hangs";
        }
    }
}

} // namespace
} // namespace apptest

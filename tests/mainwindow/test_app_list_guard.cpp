// The real program against what a second session, a message left waiting or
// a planted file does to the data folder: links it took in are saved, one copy
// uses the saved list and later starts of any session reach it, no file is
// written through a planted name, and no FIFO or device under one of its names
// hangs or crashes it.

#include "tests/mainwindow/AppProcess.h"
#include "tests/mainwindow/DesktopSession.h"

#include "common/LinkHandoff.h"
#include "tests/pipeline/ServicePages.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace apptest {
namespace {

const QString kCorrupted = QStringLiteral("LinkList.tp is corrupted, Last saved list will not be loaded");
const QByteArray kOldRecord = "1\r\nhttp://rapidshare.com/files/1/old.zip\r\n?\r\nWaiting\r\n?\r\n\r\n";
// Where the running copy names its link box for starts of other sessions, and
// the lock file beside the saved list of earlier versions.
const QString kPublication = QStringLiteral("running-copy");
const QString kOldLockFile = QStringLiteral("LinkList.tp.lock");
const QString kAlreadyRunning = QStringLiteral("Haulwise Download Manager is already running, Check it in the system tray.");
const QString kNotGuarded = QStringLiteral("The download list in ");
const QString kUnreachable = QStringLiteral("Haulwise Download Manager can not start: another copy of it, which can not be"
                                            " reached from here, uses the download list in ");

class AppListGuard : public SandboxTest
{
protected:
    // Up and settled: published its link box, or ended by itself.
    void waitForSettled(QProcess& p) const
    {
        testsupport::waitUntil(
            [&] { return p.state() == QProcess::NotRunning || app().setting(QStringLiteral("AppTextHandle")).toInt() > 0; },
            60000);
    }
    static void makeFifo(const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }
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

// One copy uses the saved list, whatever runtime folder each start names. A
// start of another session reaches it through what it published beside its
// guard: the links of a later start, or of the helper's relay (which starts
// the program when it can not reach the link box itself), go to it, and a
// start without links asks it to show itself. Only a copy whose socket is gone
// is refused, in one message. No second copy runs; the running copy's list is whole.
TEST_F(AppListGuard, StartsOfAnotherSessionReachTheRunningCopy)
{
    enum class Later { Program, Relay };
    enum class Broken { Nothing, SocketRemoved, RuntimeFolderRemoved };
    struct Case
    {
        const char* name;
        bool deepRuntime; // the running copy's socket path is too long for a socket address
        Later later;
        bool withLink;
        Broken broken;
    };
    const Case cases[] = {
        {"a later start with a link", false, Later::Program, true, Broken::Nothing},
        {"the helper's relay", false, Later::Relay, true, Broken::Nothing},
        {"a later start without links", false, Later::Program, false, Broken::Nothing},
        {"a later start with a link, socket path too long", true, Later::Program, true, Broken::Nothing},
        {"the helper's relay, socket path too long", true, Later::Relay, true, Broken::Nothing},
        {"a later start without links, socket path too long", true, Later::Program, false, Broken::Nothing},
        {"the running copy's socket removed, with a link", false, Later::Program, true, Broken::SocketRemoved},
        {"the running copy's socket removed, no links", false, Later::Program, false, Broken::SocketRemoved},
        {"the running copy's runtime folder removed", false, Later::Program, true, Broken::RuntimeFolderRemoved},
        {"the helper's relay, the running copy's runtime folder removed", false, Later::Relay, true,
         Broken::RuntimeFolderRemoved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        const QString firstRuntime = app().path(c.deepRuntime ? QString(110, u'd') : QStringLiteral("run-1"));
        app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), firstRuntime);
        QProcess& first = start(rapidLink(1));
        ASSERT_TRUE(waitForPublished());

        switch (c.broken) {
        case Broken::Nothing: break;
        case Broken::SocketRemoved:
            ASSERT_TRUE(QFile::remove(firstRuntime + QStringLiteral("/windows/%1.sock").arg(first.processId())));
            break;
        case Broken::RuntimeFolderRemoved: ASSERT_TRUE(QDir(firstRuntime).removeRecursively()); break;
        }
        app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), app().path(QStringLiteral("run-2")));
        const QString link = c.withLink ? rapidLink(2) : QString();
        QProcess& later = c.later == Later::Relay ? startHelper(link) : start(link);
        ASSERT_TRUE(AppSandbox::waitForExit(later)) << "the later start runs as a second copy";
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        // A start that did not deliver its links says so in its exit code; the
        // relay passes on the refusal of the program it started.
        EXPECT_EQ(later.exitCode(), c.broken == Broken::Nothing ? 0 : 1);
        // The program the relay started has ended as well: one copy is left.
        EXPECT_TRUE(testsupport::waitUntil(
            [&] { return programsUsing(data()) == QList<qint64>{first.processId()}; }, 60000));
        ASSERT_EQ(first.state(), QProcess::Running);

        const bool reached = c.broken == Broken::Nothing;
        const QStringList said = messages();
        if (reached && c.withLink) {
            EXPECT_TRUE(said.isEmpty()) << said.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
            const QString text = said[0].section(u'\t', 2);
            if (reached) {
                EXPECT_EQ(text, kAlreadyRunning);
            } else {
                EXPECT_TRUE(text.startsWith(kUnreachable + data())) << text.toStdString();
                EXPECT_EQ(text.endsWith(QStringLiteral(" The links were not handed over.")), c.withLink)
                    << text.toStdString();
            }
        }

        ASSERT_TRUE(AppSandbox::closeRunningCopy(first));
        const QByteArray saved = app().read(app().savedList());
        const bool handedOver = reached && c.withLink;
        EXPECT_TRUE(saved.contains(rapidLink(1).toUtf8() + "\r\n")) << saved.toStdString();
        EXPECT_EQ(saved.contains(rapidLink(2).toUtf8() + "\r\n"), handedOver) << saved.toStdString();
        EXPECT_EQ(saved.count("\r\n"), handedOver ? 12 : 6) << saved.toStdString();
    }
}

// Whatever is done to the files of the data folder while a copy runs (the
// lock file of earlier versions or the running copy's publication removed,
// replaced, made unopenable, turned into a link to a user's file or a FIFO),
// the copy keeps its guard: a start of another session hands its link over
// and ends, no second copy runs, the link is saved at the close, and the
// user's file is as it was.
TEST_F(AppListGuard, NothingDoneInTheDataFolderTakesTheGuardAway)
{
    enum class Act { Remove, RenameOver, Unopenable, HardLinkToUsersFile, SymlinkToUsersFile, Fifo };
    struct Case
    {
        QString file;
        const char* act;
        Act what;
    };
    QList<Case> cases;
    for (const QString& file : {kOldLockFile, kPublication}) {
        cases << Case{file, "removed", Act::Remove} << Case{file, "replaced by a file renamed over it", Act::RenameOver}
              << Case{file, "made unopenable", Act::Unopenable}
              << Case{file, "a hard link to a user's file", Act::HardLinkToUsersFile}
              << Case{file, "a symbolic link to a user's file", Act::SymlinkToUsersFile}
              << Case{file, "a FIFO", Act::Fifo};
    }
    const QByteArray notes = "my notes\n";
    for (const Case& c : cases) {
        SCOPED_TRACE((c.file + u' ' + QLatin1String(c.act)).toStdString());
        freshSandbox();
        // Every process sees modes as a user other than root does.
        app().useFakeFileSystem(data(), "");
        app().setEnv(QStringLiteral("FAKEFS_OWNER_MODES"), QStringLiteral("1"));
        const QString usersFile = app().path(QStringLiteral("home/notes.txt"));
        write(usersFile, notes);

        app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), app().path(QStringLiteral("run-1")));
        QProcess& first = start(rapidLink(1));
        ASSERT_TRUE(waitForPublished());

        const QString target = data() + u'/' + c.file;
        const QByteArray native = QFile::encodeName(target);
        switch (c.what) {
        case Act::Remove: QFile::remove(target); break;
        case Act::RenameOver: {
            // A copy's text from a run long gone, naming a socket that is no more.
            const QString other = data() + QStringLiteral("/other");
            write(other, "pid 1\nbox 65536\nshow 49152\nsocket "
                             + QFile::encodeName(app().path(QStringLiteral("gone.sock"))) + '\n');
            ASSERT_EQ(::rename(QFile::encodeName(other).constData(), native.constData()), 0);
            break;
        }
        case Act::Unopenable:
            if (!QFileInfo::exists(target))
                write(target, QByteArray());
            ASSERT_EQ(::chmod(native.constData(), 0), 0);
            break;
        case Act::HardLinkToUsersFile:
            QFile::remove(target);
            ASSERT_EQ(::link(QFile::encodeName(usersFile).constData(), native.constData()), 0);
            break;
        case Act::SymlinkToUsersFile:
            QFile::remove(target);
            ASSERT_TRUE(QFile::link(usersFile, target));
            break;
        case Act::Fifo:
            QFile::remove(target);
            makeFifo(target);
            break;
        }

        app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), app().path(QStringLiteral("run-2")));
        QProcess& later = start(rapidLink(2));
        if (!AppSandbox::waitForExit(later, 30000) || first.state() != QProcess::Running) {
            // The other rows still run.
            ADD_FAILURE() << "two copies ran, or the first ended";
            for (QProcess* p : {&first, &later}) {
                p->kill();
                p->waitForFinished(10000);
            }
            continue;
        }
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 0);
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();

        ASSERT_TRUE(AppSandbox::closeRunningCopy(first));
        const QByteArray saved = app().read(app().savedList());
        EXPECT_TRUE(saved.contains(rapidLink(1).toUtf8() + "\r\n")) << saved.toStdString();
        EXPECT_TRUE(saved.contains(rapidLink(2).toUtf8() + "\r\n")) << "the handed-over link was lost";
        EXPECT_EQ(saved.count("\r\n"), 12) << saved.toStdString();
        EXPECT_EQ(app().read(usersFile), notes) << "the user's file was written";
    }
}

// Ten sessions start the program at once, each with its own runtime folder and
// one link, while a copy that has not published itself yet holds the guard:
// when it goes, one of them takes the guard, the others find it, and it holds
// all ten links at its close.
TEST_F(AppListGuard, TenSessionsAtOnceGiveOneCopyWithEveryLink)
{
    constexpr int kSessions = 10;
    freshSandbox();
    // The copy that is starting: the guard held, nothing published.
    HeldLock starting(data());
    ASSERT_TRUE(starting.held());
    QList<QProcess*> starts;
    QStringList runtimeLocks;
    for (int i = 0; i < kSessions; ++i) {
        const QString runtime = app().path(QStringLiteral("run-%1").arg(i));
        app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), runtime);
        runtimeLocks << runtime + u'/' + StartUp::MutexName() + QStringLiteral(".lock");
        starts << &start(rapidLink(200 + i));
    }
    // Each has come as far as its session's lock, the last step before the guard.
    const bool allWaiting = testsupport::waitUntil(
        [&] { return std::all_of(runtimeLocks.begin(), runtimeLocks.end(), [](const QString& f) { return QFileInfo::exists(f); }); },
        60000);
    starting.release();
    ASSERT_TRUE(allWaiting);
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            return std::count_if(starts.begin(), starts.end(),
                                 [](QProcess* p) { return p->state() != QProcess::NotRunning; })
                == 1;
        },
        120000))
        << "more than one copy runs";
    QProcess* survivor = nullptr;
    for (QProcess* p : starts) {
        if (p->state() != QProcess::NotRunning)
            survivor = p;
        else
            EXPECT_EQ(p->exitCode(), 0);
    }
    ASSERT_NE(survivor, nullptr);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
    ASSERT_TRUE(AppSandbox::closeRunningCopy(*survivor));

    const QString saved = QString::fromLatin1(app().read(app().savedList()));
    for (int i = 0; i < kSessions; ++i)
        EXPECT_EQ(saved.count(rapidLink(200 + i) + QStringLiteral("\r\n")), 1) << i;
}

// A name planted where the save made its new file is neither written through
// nor in the way: the file it points at stays as it was.
TEST_F(AppListGuard, TheSaveNeverWritesThroughAPlantedName)
{
    struct Case
    {
        const char* name;
        const char* planted; // the link's name in the data folder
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
        // The save makes a new file of its own and leaves the planted link be.
        if (QLatin1String(c.planted) != QLatin1String("LinkList.tp")) {
            EXPECT_EQ(QFileInfo(data() + u'/' + QLatin1String(c.planted)).symLinkTarget(), victim);
        }
        EXPECT_EQ(QDir(data()).entryList({QStringLiteral("LinkList.tp.new.*")}, QDir::AllEntries | QDir::System),
                  QStringList());
    }
}

// A FIFO or a device under one of the program's names: no start hangs or
// crashes, the saved list's name is taken as a list that did not load, and a
// lock file that is no file stops the start with one message naming it. A
// data folder that can not lock guards nothing and the start goes on; one
// that can not be opened stops it with one message naming it.
TEST_F(AppListGuard, SpecialFilesUnderItsNamesNeitherHangNorCrashIt)
{
    enum class Kind { Fifo, Folder, LinkToZero, NoLocks, Unopenable };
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
    const auto dataFolder = [](const AppSandbox& a) { return a.path(QStringLiteral("data")); };
    const auto runtimeLock = [](const AppSandbox& a) {
        return a.path(QStringLiteral("run/")) + StartUp::MutexName() + QStringLiteral(".lock");
    };
    const Case cases[] = {
        {"FIFO as the saved list", Kind::Fifo, inProgram("LinkList.tp"), true, kCorrupted},
        {"saved list a link to /dev/zero", Kind::LinkToZero, inProgram("LinkList.tp"), true, kCorrupted},
        {"FIFO as the save's new file", Kind::Fifo, inProgram("LinkList.tp.new"), true, QString()},
        // Published afresh over it.
        {"FIFO as the running copy's publication", Kind::Fifo, inProgram("running-copy"), true, QString()},
        // Not published: the copy runs all the same.
        {"folder as the running copy's publication", Kind::Folder, inProgram("running-copy"), true, QString()},
        {"FIFO as the lock file of earlier versions", Kind::Fifo, inProgram("LinkList.tp.lock"), true, QString()},
        {"FIFO as the single-instance lock", Kind::Fifo, runtimeLock, false,
         QStringLiteral("Haulwise Download Manager can not start")},
        // Told once that nothing guards the list there.
        {"data folder without file locks", Kind::NoLocks, dataFolder, true, kNotGuarded},
        {"data folder that can not be opened", Kind::Unopenable, dataFolder, false,
         QStringLiteral("Haulwise Download Manager can not start: its data folder ")},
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
        case Kind::Folder: ASSERT_TRUE(QDir().mkpath(planted + QStringLiteral("/inside"))); break;
        case Kind::LinkToZero: ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), planted)); break;
        case Kind::NoLocks: app().useFakeFileSystem(data(), "ENOLCK"); break;
        case Kind::Unopenable:
            // Modes as a user other than root sees them.
            app().useFakeFileSystem(data(), "");
            app().setEnv(QStringLiteral("FAKEFS_OWNER_MODES"), QStringLiteral("1"));
            ASSERT_EQ(::chmod(QFile::encodeName(data()).constData(), 0), 0);
            break;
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
            // Refused with its link: it says so, and ends with a failure.
            EXPECT_TRUE(said.value(0).endsWith(QStringLiteral(" The links were not handed over.")))
                << said.value(0).toStdString();
            EXPECT_EQ(program.exitCode(), 1);
            // The helper's relay finds no running copy through it and ends.
            QProcess& relay = startHelper(rapidLink(8));
            EXPECT_TRUE(AppSandbox::waitForExit(relay, 30000)) << "the relay hangs";
        }
    }
}


// Files left under the save's temporary names, for the clean-up rule of a
// folder whose file system can not lock: only its own, old enough that no
// save can still be writing them, go.
struct Leftovers
{
    QString folder;
    QString home;

    static QString name(const char* random) { return QStringLiteral("LinkList.tp.new.") + QLatin1String(random); }
    QString path(const char* random) const { return folder + u'/' + name(random); }

    static void age(const QString& file)
    {
        const timespec old[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), old, AT_SYMLINK_NOFOLLOW), 0);
    }
    static void make(const QString& file)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1\r\nhttp://rapidshare.com/files/1/half");
    }
    void plant() const
    {
        make(path("OldLeftover0"));
        age(path("OldLeftover0"));
        make(path("FreshLeftovr"));
        make(path("OtherUsers00"));
        ASSERT_EQ(::chown(QFile::encodeName(path("OtherUsers00")).constData(), 65534, 65534), 0);
        age(path("OtherUsers00"));
        make(path("HardLinked00"));
        ASSERT_EQ(::link(QFile::encodeName(path("HardLinked00")).constData(),
                         QFile::encodeName(home + QStringLiteral("/second-name")).constData()),
                  0);
        age(path("HardLinked00"));
        make(home + QStringLiteral("/users-file"));
        age(home + QStringLiteral("/users-file"));
        ASSERT_TRUE(QFile::link(home + QStringLiteral("/users-file"), path("SymbolicLnk0")));
        age(path("SymbolicLnk0"));
        make(folder + QStringLiteral("/LinkList.tp.new.short"));
        age(folder + QStringLiteral("/LinkList.tp.new.short"));
    }
    QStringList left() const
    {
        return QDir(folder).entryList({QStringLiteral("LinkList.tp.new*")},
                                      QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                      QDir::Name);
    }
    // All but the old, plain file of the program's own pattern.
    static QStringList kept()
    {
        return {name("FreshLeftovr"), name("HardLinked00"), name("OtherUsers00"), name("SymbolicLnk0"),
                QStringLiteral("LinkList.tp.new.short")};
    }
};

// Where the data folder's file system can not lock, a start of another session
// runs as a second copy over the same list. Each copy says once that the list
// is not guarded, and whichever closes last, the list holds every link either
// copy acknowledged (one each by a later start that exited 0), not twice, and
// not the one the user removed in one of them. Of what killed saves left,
// only the program's own old files are cleaned.
TEST_F(AppListGuard, WithoutLocksTwoCopiesKeepEachOthersLinks)
{
    desktoptest::DesktopSession screen;
    QString why;
    if (!screen.startScreen(&why))
        GTEST_SKIP() << "no virtual screen for the list's buttons: " << why.toStdString();

    const QByteArray done = "http://rapidshare.com/files/9/done.zip";
    const QByteArray kept = "http://rapidshare.com/files/8/kept.zip";
    const QByteArray initial = "1\r\n" + done + "\r\ndone.zip\r\nComplete\r\n1 MB\r\n\r\n" + "1\r\n" + kept
        + "\r\n?\r\nWaiting\r\n?\r\n\r\n";
    for (const bool screenCopyFirst : {true, false}) {
        SCOPED_TRACE(screenCopyFirst ? "the copy on the screen closes first" : "the other copy closes first");
        freshSandbox();
        app().useFakeFileSystem(data(), "ENOLCK");
        write(app().savedList(), initial);
        const Leftovers leftovers{data(), app().path(QStringLiteral("home"))};
        leftovers.plant();

        // This session's copy, on the screen.
        app().showOn(screen.display);
        QProcess& onScreen = start();
        ASSERT_GT(app().waitForLinkBox(), 0);
        QProcess& handOver = start(rapidLink(1));
        ASSERT_TRUE(AppSandbox::waitForExit(handOver));
        EXPECT_EQ(handOver.exitCode(), 0);

        // Another session's copy, with a link of its own and one handed over.
        app().setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), app().path(QStringLiteral("run-2")));
        QProcess& other = start(rapidLink(2));
        // Up once it has said that the list is not guarded, as the first did.
        ASSERT_TRUE(testsupport::waitUntil([&] { return messages().size() == 2 || other.state() == QProcess::NotRunning; },
                                           60000));
        ASSERT_EQ(programsUsing(data()).size(), 2) << "the other session's start did not run";
        QProcess& otherHandOver = start(rapidLink(3));
        ASSERT_TRUE(AppSandbox::waitForExit(otherHandOver));
        EXPECT_EQ(otherHandOver.exitCode(), 0);
        ASSERT_EQ(other.state(), QProcess::Running);

        // The user removes the completed row in the copy on the screen.
        const QString window = screen.waitForWindow(QStringLiteral("^Haulwise Download Manager$"));
        ASSERT_FALSE(window.isEmpty()) << "the window never showed";
        screen.clickAt(window, 434, 134); // Remove All Complete items

        for (QProcess* p : screenCopyFirst ? QList<QProcess*>{&onScreen, &other} : QList<QProcess*>{&other, &onScreen}) {
            ASSERT_TRUE(AppSandbox::closeRunningCopy(*p));
            EXPECT_EQ(p->exitCode(), 0);
        }

        const QByteArray saved = app().read(app().savedList());
        for (const QByteArray& link : {kept, rapidLink(1).toUtf8(), rapidLink(2).toUtf8(), rapidLink(3).toUtf8()})
            EXPECT_EQ(saved.count("\r\n" + link + "\r\n"), 1) << link.toStdString() << " in " << saved.toStdString();
        EXPECT_FALSE(saved.contains(done)) << "the removed link came back";
        EXPECT_EQ(saved.count("\r\n"), 24) << saved.toStdString();

        const QStringList said = messages();
        ASSERT_EQ(said.size(), 2) << said.join(u'\n').toStdString();
        for (const QString& line : said)
            EXPECT_TRUE(line.section(u'\t', 2).startsWith(kNotGuarded + data())) << line.toStdString();

        EXPECT_EQ(leftovers.left(), Leftovers::kept());
        EXPECT_EQ(app().read(leftovers.home + QStringLiteral("/users-file")), "1\r\nhttp://rapidshare.com/files/1/half");
    }
}

// Every errno by which flock says the file system has no locks lets the start
// go on unguarded, told once and cleaning old leftovers as such a folder
// needs; any other failure of the lock refuses the start.
TEST_F(AppListGuard, FlockErrorsOfAFileSystemWithoutLocksRunUnguarded)
{
    struct Case
    {
        const char* error;
        bool runs;
    };
    const Case cases[] = {
        {"ENOLCK", true}, {"EOPNOTSUPP", true}, {"ENOSYS", true}, {"EINVAL", true}, {"EBADF", true}, {"EIO", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        freshSandbox();
        app().useFakeFileSystem(data(), c.error);
        const Leftovers leftovers{data(), app().path(QStringLiteral("home"))};
        leftovers.plant();

        QProcess& program = start(rapidLink(7));
        waitForSettled(program);
        if (c.runs) {
            ASSERT_EQ(program.state(), QProcess::Running) << "refused";
            ASSERT_TRUE(AppSandbox::closeRunningCopy(program));
        } else {
            ASSERT_TRUE(AppSandbox::waitForExit(program));
        }
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), c.runs ? 0 : 1);

        const QStringList said = messages();
        ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        const QString text = said[0].section(u'\t', 2);
        if (c.runs) {
            EXPECT_TRUE(text.startsWith(kNotGuarded + data())) << text.toStdString();
            EXPECT_TRUE(app().read(app().savedList()).contains(rapidLink(7).toUtf8() + "\r\n"));
            EXPECT_EQ(leftovers.left(), Leftovers::kept());
        } else {
            EXPECT_TRUE(text.startsWith(QStringLiteral("Haulwise Download Manager can not start: its data folder ")
                                        + data()))
                << text.toStdString();
        }
    }
}

// While another process holds the guard and nothing republishes, a symbolic
// link planted as the publication, naming a running copy's well-formed text,
// is not followed: the start does not hand its link to that copy.
TEST_F(AppListGuard, PublicationThatIsASymbolicLinkIsNotFollowed)
{
    freshSandbox();
    // A copy over another data folder publishes a text that reaches it.
    const QString elsewhere = app().path(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    app().setEnv(QStringLiteral("HAULWISE_DATA_DIR"), elsewhere);
    app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), app().path(QStringLiteral("run-1")));
    QProcess& running = start();
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return QFileInfo(elsewhere + u'/' + kPublication).isFile() || running.state() == QProcess::NotRunning; },
        60000));
    ASSERT_EQ(running.state(), QProcess::Running);

    // The data folder's guard held here; its publication a link to that text.
    HeldLock guard(data());
    ASSERT_TRUE(guard.held());
    ASSERT_TRUE(QFile::link(elsewhere + u'/' + kPublication, data() + u'/' + kPublication));

    app().setEnv(QStringLiteral("HAULWISE_DATA_DIR"), data());
    app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), app().path(QStringLiteral("run-2")));
    // Settings of its own: the running copy's handle there is no way in either.
    app().setEnv(QStringLiteral("HAULWISE_REGISTRY"), app().path(QStringLiteral("registry-2.sqlite")));
    QProcess& later = start(rapidLink(9));
    ASSERT_TRUE(AppSandbox::waitForExit(later));
    EXPECT_EQ(later.exitCode(), 1) << "handed over through the link";
    const QStringList said = messages();
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    EXPECT_TRUE(said[0].section(u'\t', 2).startsWith(kUnreachable + data())) << said[0].toStdString();

    ASSERT_TRUE(AppSandbox::closeRunningCopy(running));
    EXPECT_FALSE(app().read(elsewhere + QStringLiteral("/LinkList.tp")).contains(rapidLink(9).toUtf8()))
        << "the copy the link names took the link";
}

// A copy that ends in the ordinary way, closed or terminated, takes its
// publication back: no later start finds it naming a copy that is gone.
TEST_F(AppListGuard, NoPublicationIsLeftAfterAnOrdinaryEnd)
{
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "terminated");
        freshSandbox();
        QProcess& running = start();
        const win32::HWND box = app().waitForLinkBox();
        ASSERT_GT(box, 0);
        ASSERT_TRUE(QFileInfo(data() + u'/' + kPublication).isFile());
        if (close) {
            const win32::HWND window = mainWindowBeside(box);
            ASSERT_GT(window, 0);
            win32::SendMessageA(window, win32::WM_CLOSE, 0, 0);
        } else {
            running.terminate();
        }
        ASSERT_TRUE(AppSandbox::waitForExit(running));
        EXPECT_EQ(running.exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(data() + u'/' + kPublication));
        EXPECT_EQ(QDir(data()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList());
    }
}

// A publication naming the socket path as process pid's window socket.
LinkHandoff::RunningCopy copyAt(const QString& socket, qint64 pid)
{
    LinkHandoff::RunningCopy copy;
    copy.processId = quint32(pid);
    copy.linkBox = 65536;
    copy.showMessage = 0xC000;
    copy.socket = QFile::encodeName(socket);
    return copy;
}

// A link box of the test's own, reached through its window socket, that
// records the texts it takes.
QStringList g_boxTexts;
win32::LRESULT recordingBoxProc(win32::HWND hwnd, win32::UINT msg, win32::WPARAM wParam, win32::LPARAM lParam)
{
    if (msg == win32::WM_SETTEXT && lParam) {
        g_boxTexts << QString::fromLocal8Bit(reinterpret_cast<const char*>(lParam));
        return 1;
    }
    return win32::DefWindowProcA(hwnd, msg, wParam, lParam);
}

win32::HWND makeRecordingBox()
{
    static const bool registered = [] {
        win32::WNDCLASSA cls;
        cls.lpfnWndProc = recordingBoxProc;
        cls.lpszClassName = LinkHandoff::LinkBoxClassName;
        return win32::RegisterClassA(&cls) != 0;
    }();
    return registered ? win32::CreateWindowExA(0, LinkHandoff::LinkBoxClassName, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr)
                      : 0;
}

class AppHandOver : public AppListGuard
{
protected:
    // The start's own runtime folder; its lock there is the last step before the guard.
    QString laterRuntime() const { return app().path(QStringLiteral("run-2")); }
    QProcess& startLater(const QString& link)
    {
        app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), laterRuntime());
        return start(link);
    }
    bool waitUntilAtTheGuard(const QProcess& p) const
    {
        const QString lock = laterRuntime() + u'/' + StartUp::MutexName() + QStringLiteral(".lock");
        return testsupport::waitUntil([&] { return QFileInfo::exists(lock) || p.state() == QProcess::NotRunning; },
                                      60000)
            && p.state() != QProcess::NotRunning;
    }
    void publish(const LinkHandoff::RunningCopy& copy) const
    {
        write(data() + u'/' + kPublication, copy.toText());
    }
    // A listener child; its pid once it listens, 0 when it could not.
    qint64 startListener(const QStringList& args)
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(HAULWISE_LISTENER), args);
        QProcess& listener = m_processes.add(std::move(p));
        if (!listener.waitForReadyRead(30000))
            return 0;
        const QByteArray ready = listener.readLine().trimmed();
        return ready.startsWith("READY ") ? ready.mid(6).toLongLong() : 0;
    }
    // The one message said: the copy that holds the guard can not be reached,
    // and the links went nowhere.
    void expectUnreachableSaid() const
    {
        const QStringList said = messages();
        ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
        const QString text = said[0].section(u'\t', 2);
        EXPECT_TRUE(text.startsWith(kUnreachable + data())) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral(" The links were not handed over."))) << text.toStdString();
    }
};

// The copy named where the guard is held listens, but its socket's queue is
// full and it never takes a connection: the start neither hangs nor waits
// past its hand-over window; it says so and fails.
TEST_F(AppHandOver, ASocketThatTakesNoConnectionDoesNotHangAStart)
{
    freshSandbox();
    HeldLock guard(data());
    ASSERT_TRUE(guard.held());
    const QString socket = app().path(QStringLiteral("full.sock"));
    const qint64 listener = startListener({QStringLiteral("full"), socket});
    ASSERT_GT(listener, 0);
    publish(copyAt(socket, listener));

    QProcess& later = startLater(rapidLink(1));
    ASSERT_TRUE(AppSandbox::waitForExit(later, 90000)) << "the start hangs";
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 1);
    expectUnreachableSaid();
}

// True once the process catches SIGTERM (its handler is set up).
bool catchesTermination(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// Whatever a start with a link waits for (the start before it, a copy that
// holds the session's lock and does not answer, a copy whose socket takes no
// connection), a termination request ends the wait at once: the start ends
// without a message, and with a failure, as it delivered nothing.
TEST_F(AppHandOver, ATerminationRequestEndsEveryWaitOfAStart)
{
    enum class Waits { ForTheStartBefore, ForTheSessionsLock, ForTheSocket };
    const struct
    {
        const char* name;
        Waits what;
    } cases[] = {
        {"the start before it", Waits::ForTheStartBefore},
        {"a copy holding the session's lock", Waits::ForTheSessionsLock},
        {"a socket that takes no connection", Waits::ForTheSocket},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        HeldLock guard(data());
        ASSERT_TRUE(guard.held());
        ASSERT_TRUE(QDir().mkpath(laterRuntime()));
        ASSERT_TRUE(QFile::setPermissions(laterRuntime(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        std::unique_ptr<HeldLock> lock;
        if (c.what == Waits::ForTheSocket) {
            const QString socket = app().path(QStringLiteral("full.sock"));
            const qint64 listener = startListener({QStringLiteral("full"), socket});
            ASSERT_GT(listener, 0);
            publish(copyAt(socket, listener));
        } else {
            const QString file = laterRuntime() + u'/' + StartUp::MutexName()
                + QLatin1String(c.what == Waits::ForTheStartBefore ? ".start.lock" : ".lock");
            write(file, QByteArray());
            lock = std::make_unique<HeldLock>(file);
            ASSERT_TRUE(lock->held());
        }

        QProcess& later = startLater(rapidLink(1));
        if (c.what == Waits::ForTheSocket) {
            ASSERT_TRUE(waitUntilAtTheGuard(later));
        } else {
            ASSERT_TRUE(testsupport::waitUntil([&] { return catchesTermination(later.processId()); }, 60000));
            // Into the wait.
            testsupport::waitUntil([&] { return later.state() == QProcess::NotRunning; }, 1000);
        }
        ASSERT_EQ(later.state(), QProcess::Running);
        ASSERT_EQ(::kill(pid_t(later.processId()), SIGTERM), 0);
        if (!AppSandbox::waitForExit(later, 10000)) {
            ADD_FAILURE() << "the wait did not end at the request";
            later.kill();
            later.waitForFinished(10000);
            continue;
        }
        EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(later.exitCode(), 1);
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
    }
}

// A publication can name any socket: whoever listens there must be the
// process it names, of the user's own. Neither a listener of another user
// with the named pid, nor one of the user's own with another pid, is sent
// anything: the start refuses.
TEST_F(AppHandOver, NothingIsSentToAListenerThatIsNotTheNamedCopy)
{
    struct Case
    {
        const char* name;
        bool otherUser; // the listener drops to uid 65534 before it listens
    };
    QList<Case> cases{{"the user's own listener, another pid than named", false}};
    // Only root can give a listener to another user.
    if (::geteuid() == 0)
        cases << Case{"another user's listener with the named pid", true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshSandbox();
        HeldLock guard(data());
        ASSERT_TRUE(guard.held());
        const QString socket = app().path(QStringLiteral("other.sock"));
        const QString received = app().path(QStringLiteral("received"));
        QStringList args{QStringLiteral("record"), socket, received};
        if (c.otherUser)
            args << QStringLiteral("65534");
        const qint64 listener = startListener(args);
        ASSERT_GT(listener, 0);
        publish(copyAt(socket, c.otherUser ? listener : qint64(::getpid())));

        QProcess& later = startLater(rapidLink(1));
        ASSERT_TRUE(AppSandbox::waitForExit(later, 90000)) << "the start hangs";
        EXPECT_EQ(later.exitCode(), 1);
        expectUnreachableSaid();
        EXPECT_EQ(app().read(received), QByteArray()) << "the listener was sent something";
    }
}

// The hand-over window: a copy that holds the guard and publishes its link
// box only a while after a start came is handed the link; a copy whose socket
// is gone is given up on soon, not after the whole window.
TEST_F(AppHandOver, ALatePublicationTakesTheLinkAndAGoneSocketIsRefusedSoon)
{
    {
        SCOPED_TRACE("published late");
        freshSandbox();
        HeldLock guard(data());
        ASSERT_TRUE(guard.held());
        g_boxTexts.clear();
        const win32::HWND box = makeRecordingBox();
        ASSERT_GT(box, 0);
        const LinkHandoff::RunningCopy copy = LinkHandoff::RunningCopy::thisProcess(box);
        ASSERT_TRUE(copy.isValid());

        QProcess& later = startLater(rapidLink(1));
        ASSERT_TRUE(waitUntilAtTheGuard(later));
        // Over a second after the start found the guard held.
        testsupport::waitUntil([&] { return later.state() == QProcess::NotRunning; }, 2000);
        ASSERT_EQ(later.state(), QProcess::Running) << "the start gave up on a copy still starting";
        publish(copy);
        EXPECT_TRUE(AppSandbox::waitForExit(later));
        EXPECT_EQ(later.exitCode(), 0);
        EXPECT_EQ(g_boxTexts, QStringList{rapidLink(1)});
        EXPECT_TRUE(messages().isEmpty()) << messages().join(u'\n').toStdString();
        win32::DestroyWindow(box);
    }
    {
        SCOPED_TRACE("its socket gone");
        freshSandbox();
        HeldLock guard(data());
        ASSERT_TRUE(guard.held());
        publish(copyAt(app().path(QStringLiteral("gone.sock")), ::getpid()));
        QProcess& later = startLater(rapidLink(2));
        ASSERT_TRUE(waitUntilAtTheGuard(later));
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(AppSandbox::waitForExit(later, 60000));
        // The hand-over window is 15 s; a gone socket is given up on after 3.
        EXPECT_LT(clock.elapsed(), 11000);
        EXPECT_EQ(later.exitCode(), 1);
        expectUnreachableSaid();
    }
}

// The running copy answers a hand-over once the links are in its list, before
// it starts the services (whose page fetches may wait long): the start ends
// with success, and the services start after.
TEST_F(AppHandOver, AHandOverIsAnsweredBeforeTheServicesStart)
{
    freshSandbox();
    testsupport::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    // Pages that come later than a hand-over waits for its answer.
    testsupport::LoopbackHttpServer::Reply slow;
    slow.delayMs = 45000;
    server.route(QStringLiteral("*"), slow);
    app().useRapidShareAt(server.port(), pipelinetest::kRapidHost, pipelinetest::kFileHost);

    QProcess& running = start();
    ASSERT_TRUE(waitForPublished());
    QProcess& later = start(rapidLink(1));
    // Not kept waiting on the pages.
    ASSERT_TRUE(AppSandbox::waitForExit(later, 25000)) << "the start waits for the services";
    EXPECT_EQ(later.exitCode(), 0) << "the link was taken for lost";
    EXPECT_TRUE(server.waitForRequests(1, 30000)) << "the services did not start";
    ASSERT_TRUE(AppSandbox::closeRunningCopy(running));
    EXPECT_TRUE(app().read(app().savedList()).contains(rapidLink(1).toUtf8() + "\r\n"));
}

} // namespace
} // namespace apptest

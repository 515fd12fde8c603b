// The real program as child processes in a hostile or broken environment: a
// runtime folder others can reach, one too deep for a socket address, a
// settings file another program keeps locked. Whatever happens, one copy runs
// at most, a later start hands its links over or says in one message why it
// can not, and the saved list is never lost.

#include "tests/mainwindow/AppProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <sqlite3.h>
#include <unistd.h>

#include <csignal>

#include <functional>

namespace apptest {
namespace {

QString rapidLink(int n)
{
    return QStringLiteral("http://rapidshare.com/files/%1/file%1.zip").arg(n);
}

// Another program's write transaction on the settings file.
class SettingsWriteLock
{
public:
    explicit SettingsWriteLock(const QString& file)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK)
            m_held = sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~SettingsWriteLock() { release(); }
    bool held() const { return m_held; }
    void release()
    {
        if (m_held)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_held = false;
        if (m_db)
            sqlite3_close_v2(m_db);
        m_db = nullptr;
    }

private:
    sqlite3* m_db = nullptr;
    bool m_held = false;
};

enum class Lock { None, ForAWhile, UntilItGivesUp };

struct Case
{
    const char* name;
    // Sets the environment up; answers the folder or file the messages must name.
    std::function<QString(AppSandbox&)> prepare;
    Lock lock;
    bool firstRuns;  // the first start becomes the running copy
    int messages;    // message boxes in all, each naming the folder or file
    bool handedOver; // the later start's link reaches the running copy
};

QString squattedFolder(AppSandbox& app, int mode, uid_t owner)
{
    const QString folder = app.path(QStringLiteral("squatted"));
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), mode_t(mode));
    if (owner != ::getuid() && ::chown(QFile::encodeName(folder).constData(), owner, owner) != 0)
        return QString();
    app.setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), folder);
    return folder;
}

// One case: a first start in the case's environment settles, then a later
// start brings a link.
void checkStarts(const Case& c)
{
    AppSandbox app;
    std::vector<std::unique_ptr<QProcess>> processes;
    const auto cleanUp = qScopeGuard([&] {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    });

    // A saved list from an earlier run, whose link box is long gone.
    processes.push_back(app.start(rapidLink(1)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return app.setting(QStringLiteral("AppTextHandle")).toInt() > 0; },
                                       60000));
    ASSERT_TRUE(AppSandbox::closeRunningCopy(*processes.back()));
    const QByteArray savedBefore = app.read(app.savedList());
    ASSERT_TRUE(savedBefore.contains(rapidLink(1).toLatin1()));
    const QString staleHandle = app.setting(QStringLiteral("AppTextHandle"));

    const QString named = c.prepare(app);
    ASSERT_FALSE(named.isEmpty()) << "the case could not be set up";
    std::unique_ptr<SettingsWriteLock> lock;
    if (c.lock != Lock::None) {
        lock = std::make_unique<SettingsWriteLock>(app.registryFile());
        ASSERT_TRUE(lock->held());
    }

    QElapsedTimer clock;
    clock.start();
    processes.push_back(app.start());
    QProcess& first = *processes.back();
    if (c.lock == Lock::ForAWhile) {
        // Longer than two busy time-outs of the settings file.
        testsupport::waitUntil([&] { return clock.elapsed() > 25000; }, 30000);
        lock->release();
    }
    // Settled: published its link box, said something, or ended.
    testsupport::waitUntil(
        [&] {
            return first.state() == QProcess::NotRunning || !app.read(app.msgBoxLog()).isEmpty()
                || app.setting(QStringLiteral("AppTextHandle")) != staleHandle;
        },
        90000); // three tries at the locked settings take about 30 s
    if (lock)
        lock->release();

    processes.push_back(app.start(rapidLink(2)));
    QProcess& later = *processes.back();
    EXPECT_TRUE(AppSandbox::waitForExit(later)) << "the later start runs as a second copy";
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.state() == QProcess::Running, c.firstRuns);

    const QStringList lines = app.messages();
    EXPECT_EQ(lines.size(), c.messages) << lines.join(u'\n').toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.contains(named)) << line.toStdString() << " does not name " << named.toStdString();

    if (first.state() == QProcess::Running) {
        ASSERT_TRUE(AppSandbox::closeRunningCopy(first));
    }
    const QByteArray saved = app.read(app.savedList());
    EXPECT_TRUE(saved.contains(rapidLink(1).toLatin1())) << "the saved list lost its link";
    EXPECT_EQ(saved.contains(rapidLink(2).toLatin1()), c.handedOver);
    if (!c.firstRuns) {
        EXPECT_EQ(saved, savedBefore);
    }
}

TEST(AppSingleInstance, OneCopyRunsAndEveryLaterStartHandsOverOrSaysWhy)
{
    const Case cases[] = {
        {"runtime folder open to other users",
         [](AppSandbox& app) { return squattedFolder(app, 0777, ::getuid()); }, Lock::None, false, 2, false},
        {"runtime folder too deep for a socket address",
         [](AppSandbox& app) {
             const QString folder = app.path(QString(110, u'd'));
             app.setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), folder);
             return folder;
         },
         Lock::None, true, 0, true},
        {"settings locked for a while at start", [](AppSandbox& app) { return app.registryFile(); }, Lock::ForAWhile,
         true, 0, true},
        {"settings locked until the start gives up", [](AppSandbox& app) { return app.registryFile(); },
         Lock::UntilItGivesUp, true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checkStarts(c);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

// Only root can give a folder to another user.
TEST(AppSingleInstance, RuntimeFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the runtime folder to another user";
    checkStarts({"runtime folder of another user",
                 [](AppSandbox& app) { return squattedFolder(app, 0700, 65534); }, Lock::None, false, 2, false});
}

const QString kNotHandedOver = QStringLiteral(" The links were not handed over.");

// The helper's relay with the sandbox's settings, and how its started copies end.
class AppDelivery : public OrphanReapingTest
{
protected:
    // Waits for a start or relay to end; one that hangs is killed with the
    // programs it started, which would otherwise outlive the test.
    static bool waitForEnd(QProcess& p)
    {
        if (AppSandbox::waitForExit(p, 120000))
            return true;
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(p.processId()));
        if (children.open(QIODevice::ReadOnly)) {
            for (const QByteArray& pid : children.readAll().split(' '))
                if (pid.toInt() > 0)
                    ::kill(pid_t(pid.toInt()), SIGKILL);
        }
        p.kill();
        p.waitForFinished(10000);
        return false;
    }
    // Ends the copy the helper started, as a logout does, and waits for it.
    bool closeOrphan(pid_t pid)
    {
        m_orphans << pid;
        return ::kill(pid, SIGTERM) == 0 && waitForOrphan(pid);
    }
};

// A copy that is stopped (or hangs) takes nothing: a later start with a link
// and the helper's relay (through the program it starts) wait a bounded time,
// say the links were not handed over, and end with a failure.
TEST_F(AppDelivery, StartsThatCanNotReachAStoppedCopyFail)
{
    AppSandbox app;
    QProcess& running = m_processes.add(app.start());
    ASSERT_GT(app.waitForLinkBox(), 0);
    ASSERT_EQ(::kill(pid_t(running.processId()), SIGSTOP), 0);
    const auto resume = qScopeGuard([&] { ::kill(pid_t(running.processId()), SIGCONT); });

    QProcess& later = m_processes.add(app.start(rapidLink(1)));
    QProcess& relay = startHelper(app, rapidLink(2));
    for (QProcess* p : {&later, &relay}) {
        ASSERT_TRUE(waitForEnd(*p)) << "a start hangs";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 1);
    }
    // One message from the start, one from the program the relay started.
    const QStringList lines = app.messages();
    EXPECT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    for (const QString& line : lines)
        EXPECT_TRUE(line.endsWith(QStringLiteral("but it does not answer: the links were not handed over.")))
            << line.toStdString();

    ::kill(pid_t(running.processId()), SIGCONT);
    ASSERT_TRUE(AppSandbox::closeRunningCopy(running));
    const QByteArray saved = app.read(app.savedList());
    EXPECT_FALSE(saved.contains(rapidLink(1).toLatin1())) << "a link said to be lost arrived";
    EXPECT_FALSE(saved.contains(rapidLink(2).toLatin1())) << "a link said to be lost arrived";
}

// The relay ends as the program it starts: it fails where that program
// refuses to run (its one message says why), and succeeds where that program
// took the link, which is then in its list.
TEST_F(AppDelivery, TheRelayEndsAsTheProgramItStarts)
{
    struct Case
    {
        const char* name;
        std::function<void(AppSandbox&)> prepare;
        bool delivered;
        QString says; // the one message, when the link is not delivered
    };
    QList<Case> cases{
        {"a data folder that can not be made",
         [](AppSandbox& app) {
             QFile file(app.path(QStringLiteral("file")));
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             app.setEnv(QStringLiteral("HAULWISE_DATA_DIR"), app.path(QStringLiteral("file/data")));
         },
         false, QStringLiteral("Haulwise Download Manager can not start: its data folder ")},
        {"a stored link box that is no number",
         [](AppSandbox& app) { app.saveSetting(QStringLiteral("AppTextHandle"), QStringLiteral("abc")); }, true,
         QString()},
    };
    // Only root can give a folder to another user.
    if (::geteuid() == 0)
        cases << Case{"a runtime folder of another user",
                      [](AppSandbox& app) {
                          const QString folder = app.path(QStringLiteral("squatted"));
                          ASSERT_TRUE(QDir().mkpath(folder));
                          ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
                          app.setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), folder);
                      },
                      false, QStringLiteral("Haulwise Download Manager can not start: the folder ")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppSandbox app;
        app.saveSetting(QStringLiteral("App Path"), QStringLiteral(HAULWISE_APP));
        c.prepare(app);
        if (::testing::Test::HasFatalFailure())
            return;
        QProcess& relay = startHelper(app, rapidLink(3));
        ASSERT_TRUE(waitForEnd(relay)) << "the relay hangs";
        EXPECT_EQ(relay.exitCode(), c.delivered ? 0 : 1);
        const QStringList lines = app.messages();
        if (c.delivered) {
            EXPECT_TRUE(lines.isEmpty()) << lines.join(u'\n').toStdString();
            const win32::HWND box = app.waitForLinkBox();
            ASSERT_GT(box, 0) << "no copy came up";
            win32::DWORD owner = 0;
            ASSERT_NE(win32::GetWindowThreadProcessId(box, &owner), 0u);
            ASSERT_TRUE(closeOrphan(pid_t(owner)));
            EXPECT_TRUE(app.read(app.savedList()).contains(rapidLink(3).toLatin1() + "\r\n"))
                << "the link the relay reported delivered is not in the list";
        } else {
            ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
            const QString text = lines[0].section(u'\t', 2);
            EXPECT_TRUE(text.startsWith(c.says)) << text.toStdString();
            EXPECT_TRUE(text.endsWith(kNotHandedOver)) << text.toStdString();
        }
    }
}

} // namespace
} // namespace apptest

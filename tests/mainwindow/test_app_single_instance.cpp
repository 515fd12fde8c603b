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

    const QStringList lines = QString::fromUtf8(app.read(app.msgBoxLog())).split(u'\n', Qt::SkipEmptyParts);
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

} // namespace
} // namespace apptest

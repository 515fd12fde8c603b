#pragma once

#include "common/CRegister.h"
#include "mainwindow/StartUp.h"
#include "platform/registry/WinReg.h"
#include "platform/win/WinUser.h"
#include "tests/support/ScopedDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace apptest {

// The main window of the copy whose link box this is: bound just before the
// box, in the same process. 0 when none is found.
inline win32::HWND mainWindowBeside(win32::HWND box)
{
    win32::DWORD boxOwner = 0;
    win32::GetWindowThreadProcessId(box, &boxOwner);
    for (win32::HWND h = box - 1; h > 0 && h >= box - 64; --h) {
        char name[64] = {};
        win32::DWORD owner = 0;
        if (win32::GetClassNameA(h, name, int(sizeof name)) > 0 && std::strcmp(name, "HaulwiseMainWindow") == 0
            && win32::GetWindowThreadProcessId(h, &owner) != 0 && owner == boxOwner)
            return h;
    }
    return 0;
}

// The program's processes (the main program's executable) started with that data folder.
inline QList<qint64> programsUsing(const QString& dataFolder)
{
    const QString program = QFileInfo(QStringLiteral(HAULWISE_APP)).canonicalFilePath();
    const QByteArray variable = "HAULWISE_DATA_DIR=" + QFile::encodeName(dataFolder) + '\0';
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != program)
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (environ.open(QIODevice::ReadOnly) && ('\0' + environ.readAll()).contains('\0' + variable))
            found << pid;
    }
    return found;
}

inline QString rapidLink(int n)
{
    return QStringLiteral("http://rapidshare.com/files/%1/file%1.zip").arg(n);
}

// The child processes of one test: any still running at its end is killed.
class ChildProcesses
{
public:
    ChildProcesses() = default;
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;
    ~ChildProcesses()
    {
        for (auto& p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }
    QProcess& add(std::unique_ptr<QProcess> process)
    {
        m_processes.push_back(std::move(process));
        return *m_processes.back();
    }
    auto begin() const { return m_processes.begin(); }
    auto end() const { return m_processes.end(); }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// The real program run as child processes in a private home, data folder,
// registry and runtime folder. The runtime folder is one per test program, as
// the window layer of this process keeps its socket there.
class AppSandbox
{
public:
    AppSandbox()
    {
        static QTemporaryDir runtime;
        m_runtime = runtime.path() + QStringLiteral("/haulwise");
        qputenv("HAULWISE_RUNTIME_DIR", m_runtime.toLocal8Bit());
        for (const char* sub : {"home", "data"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
    }

    QString path(const QString& sub) const { return m_dir.path() + u'/' + sub; }
    QString registryFile() const { return path(QStringLiteral("registry.sqlite")); }
    QString savedList() const { return path(QStringLiteral("data/LinkList.tp")); }
    QString msgBoxLog() const { return path(QStringLiteral("msgbox.log")); }
    QString downloads() const { return path(QStringLiteral("home/Sharing Downloads")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = testsupport::childEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("HAULWISE_DATA_DIR"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("HAULWISE_REGISTRY"), registryFile());
        env.insert(QStringLiteral("HAULWISE_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("HAULWISE_MSGBOX_LOG"), msgBoxLog());
        env.insert(QStringLiteral("HAULWISE_LOOPBACK_ONLY"), QStringLiteral("1"));
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (auto it = m_extra.cbegin(); it != m_extra.cend(); ++it)
            env.insert(it.key(), it.value());
        return env;
    }
    void setEnv(const QString& name, const QString& value) { m_extra.insert(name, value); }
    // Shows the program on a real X screen instead of offscreen.
    void showOn(const QString& display)
    {
        setEnv(QStringLiteral("DISPLAY"), display);
        setEnv(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }
    // Points the RapidShare page and file hosts at a loopback server, and lets
    // links start as soon as they are handed over or added.
    void useRapidShareAt(quint16 port, const char* pageHost, const char* fileHost)
    {
        setEnv(QStringLiteral("HAULWISE_HOSTS"), QStringLiteral("%1=127.0.0.1:%3,%2=127.0.0.1:%3")
                                                     .arg(QString::fromLatin1(pageHost), QString::fromLatin1(fileHost))
                                                     .arg(port));
        saveSetting(QStringLiteral("StartAfterCatch"), QStringLiteral("1"));
    }

#ifdef HAULWISE_FAKEFS
    // Preloads the folder stand-in into the program: in folder, flock fails
    // with flockError (a name such as "ENOLCK"; empty: locks work), at most
    // maxCreate files are made (none: no bound), and with noNameFree every
    // name is taken.
    void useFakeFileSystem(const QString& folder, const char* flockError, int maxCreate = -1, bool noNameFree = false)
    {
        preloadFakeFileSystem();
        setEnv(QStringLiteral("FAKEFS_FOLDER"), folder);
        setEnv(QStringLiteral("FAKEFS_FLOCK"), QString::fromLatin1(flockError));
        setEnv(QStringLiteral("FAKEFS_MAX_CREATE"), maxCreate < 0 ? QString() : QString::number(maxCreate));
        setEnv(QStringLiteral("FAKEFS_ALWAYS_EXISTS"), QLatin1String(noNameFree ? "1" : "0"));
    }
    // Through the same stand-in, the program may not open this file (EACCES),
    // as if it were another user's: the test needs no second user for it.
    void denyOpen(const QString& file)
    {
        preloadFakeFileSystem();
        setEnv(QStringLiteral("FAKEFS_EACCES"), file);
    }
    void preloadFakeFileSystem()
    {
        setEnv(QStringLiteral("LD_PRELOAD"), QStringLiteral(HAULWISE_FAKEFS));
        // A sanitizer build's runtime then no longer comes first.
        const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
        setEnv(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("verify_asan_link_order=0"));
    }
#endif

    // Starts the program with one argument (none when empty).
    std::unique_ptr<QProcess> start(const QString& argument = QString()) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(QStringLiteral(HAULWISE_APP), argument.isEmpty() ? QStringList() : QStringList{argument});
        return p;
    }
#ifdef HAULWISE_HELPER
    // Starts the helper program with one argument, as a browser's catch does.
    std::unique_ptr<QProcess> startHelper(const QString& argument) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment());
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral(HAULWISE_HELPER), {argument});
        return p;
    }
#endif

    QString setting(const QString& name) const
    {
        registry::ScopedDatabase db(registryFile());
        return CRegister().REGGetSetting(win32::HKEY_LOCAL_MACHINE, QString::fromLatin1(StartUp::SettingsKey), name,
                                         QString());
    }
    void saveSetting(const QString& name, const QString& value) const
    {
        registry::ScopedDatabase db(registryFile());
        CRegister().REGSaveSetting(win32::HKEY_LOCAL_MACHINE, QString::fromLatin1(StartUp::SettingsKey), name, value);
    }

    // The running copy's link box, once it has published a live one; 0 on time-out.
    win32::HWND waitForLinkBox(int timeoutMs = 60000) const
    {
        win32::HWND box = 0;
        testsupport::waitUntil(
            [&] {
                box = setting(QStringLiteral("AppTextHandle")).toInt();
                return box > 0 && win32::IsWindow(box);
            },
            timeoutMs);
        return box > 0 && win32::IsWindow(box) ? box : 0;
    }

    // Asks the running copy to end as a session ending would: it saves the list and ends.
    static bool closeRunningCopy(QProcess& process)
    {
        process.terminate();
        return waitForExit(process);
    }

    static bool waitForExit(QProcess& process, int timeoutMs = 60000)
    {
        if (process.state() == QProcess::NotRunning)
            return true;
        return testsupport::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }

    QByteArray read(const QString& file) const
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The message boxes shown so far, one line each.
    QStringList messages() const
    {
        return QString::fromUtf8(read(msgBoxLog())).split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QString m_runtime;
    QHash<QString, QString> m_extra;
};

// A test with a sandbox of its own for each case, and the processes it
// started there.
class SandboxTest : public ::testing::Test
{
protected:
    AppSandbox& freshSandbox()
    {
        m_app = std::make_unique<AppSandbox>();
        return *m_app;
    }
    AppSandbox& app() const { return *m_app; }
    QString data() const { return app().path(QStringLiteral("data")); }

    QProcess& start(const QString& argument = QString()) { return m_processes.add(m_app->start(argument)); }
#ifdef HAULWISE_HELPER
    QProcess& startHelper(const QString& argument) { return m_processes.add(m_app->startHelper(argument)); }
#endif

    // The copy has published a link box in the settings: it takes links from here on.
    bool waitForPublished() const
    {
        return testsupport::waitUntil([&] { return app().setting(QStringLiteral("AppTextHandle")).toInt() > 0; },
                                      60000);
    }
    QStringList messages() const { return app().messages(); }
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    std::unique_ptr<AppSandbox> m_app;
    ChildProcesses m_processes; // ended before the sandbox goes
};

// A test of the copies the helper starts. Such a copy is orphaned when the
// helper ends: it comes to this process, which can then wait for it and read
// how it ended. Any still running at the test's end is killed.
class OrphanReapingTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
    void TearDown() override
    {
        for (pid_t pid : m_orphans) {
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

#ifdef HAULWISE_HELPER
    QProcess& startHelper(const AppSandbox& app, const QString& argument)
    {
        return m_processes.add(app.startHelper(argument));
    }
#endif

    // Waits for the copy with that process id (a child, or an orphan that came
    // here) to end; true with a normal exit.
    bool waitForOrphan(pid_t pid)
    {
        int status = 0;
        bool ended = false;
        testsupport::waitUntil([&] { return ended = ended || ::waitpid(pid, &status, WNOHANG) == pid; }, 60000);
        if (!ended)
            return false;
        m_orphans.removeAll(pid);
        return WIFEXITED(status);
    }

    ChildProcesses m_processes;
    QList<pid_t> m_orphans; // killed at the end if still running
};

// A lock held by the test, as by a copy that is starting or does not answer:
// the data folder's guard, or a lock file of the runtime folder.
class HeldLock
{
public:
    explicit HeldLock(const QString& path) : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return m_held; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_held = false;
    }

private:
    int m_fd;
    bool m_held = false;
};

} // namespace apptest

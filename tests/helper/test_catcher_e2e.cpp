// A link clicked in the browser reaches the main program: the browser host
// loads the catcher, the catcher starts the helper program, and the helper
// hands the link to the running main program, or starts it with the link.

#include "iecatcher/BrowserHelperIds.h"
#include "platform/com/ComPlugIn.h"
#include "tests/mainwindow/AppProcess.h"
#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/BrowserHost.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QDirIterator>
#include <QFileInfo>

#include <csignal>
#include <dlfcn.h>
#include <unistd.h>

namespace {

using apptest::AppSandbox;

QString rapidLink(int n)
{
    return QStringLiteral("http://rapidshare.com/files/%1/caught%1.zip").arg(n);
}

// The parent process of a /proc entry; 0 when it can not be read.
qint64 parentOf(const QString& procDir)
{
    QFile stat(procDir + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return rest.size() > 1 ? rest[1].toLongLong() : 0;
}

// Helper programs the catcher in this process started and that still run,
// found by their executable. Only this process's children count: other tests
// running at the same time start helpers of their own.
int helpersRunning()
{
    int count = 0;
    const QString helper = QFileInfo(QStringLiteral(HELPER_PROGRAM)).canonicalFilePath();
    QDirIterator it(QStringLiteral("/proc"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString dir = it.next();
        if (QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget() == helper && parentOf(dir) == ::getpid())
            ++count;
    }
    return count;
}

class CatcherEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // What the catcher starts inherits this process's environment: the sandbox's.
        const QProcessEnvironment env = app.environment();
        for (const QString& key : env.keys())
            qputenv(key.toLocal8Bit(), env.value(key).toLocal8Bit());
        db = std::make_unique<registry::ScopedDatabase>(app.registryFile());

        void* library = dlopen(BHO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        auto registerServer = reinterpret_cast<com::DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
        ASSERT_EQ(registerServer(), win32::S_OK);
        CRegister().REGCreateKey(win32::HKEY_LOCAL_MACHINE,
                                 QString(bho::BrowserHelperObjectsKey) + QStringLiteral("\\") + bho::ClassText);
        app.saveSetting(QStringLiteral("Helper Path"), QStringLiteral(HELPER_PROGRAM));
        // Caught links are added, not ignored.
        app.saveSetting(QStringLiteral("DoNothing"), QStringLiteral("0"));
    }
    void TearDown() override
    {
        for (auto& p : m_processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
    }

    QProcess& startApp()
    {
        m_processes.push_back(app.start());
        return *m_processes.back();
    }
    bool helpersDone() { return testsupport::waitUntil([] { return helpersRunning() == 0; }, 120000); }
    int savedCount(const QString& link) const
    {
        return QString::fromLatin1(app.read(app.savedList())).count(link + QStringLiteral("\r\n"));
    }

    AppSandbox app;
    std::unique_ptr<registry::ScopedDatabase> db;
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

TEST_F(CatcherEndToEnd, ANavigationReachesTheRunningProgramOnce)
{
    QProcess& running = startApp();
    ASSERT_GT(app.waitForLinkBox(), 0);

    BrowserHost browser;
    const int w = browser.openWindow();
    ASSERT_EQ(browser.helperCount(w), 1);
    EXPECT_FALSE(browser.navigate(w, rapidLink(1), {QStringLiteral("https://ads.example/frame")}));
    ASSERT_TRUE(helpersDone());
    browser.closeWindow(w);

    ASSERT_TRUE(AppSandbox::closeRunningCopy(running));
    EXPECT_EQ(savedCount(rapidLink(1)), 1);
    EXPECT_FALSE(app.read(app.savedList()).contains("ads.example"));
}

TEST_F(CatcherEndToEnd, FiftyNavigationsAtOnceAllArriveEachExactlyOnce)
{
    QProcess& running = startApp();
    ASSERT_GT(app.waitForLinkBox(), 0);
    BrowserHost browser;
    const int w = browser.openWindow();
    for (int i = 0; i < 50; ++i)
        browser.navigate(w, rapidLink(100 + i));
    ASSERT_TRUE(helpersDone());
    ASSERT_TRUE(AppSandbox::closeRunningCopy(running));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(savedCount(rapidLink(100 + i)), 1) << i;
}

TEST_F(CatcherEndToEnd, WithStartAfterCatchTheCaughtLinkIsDownloaded)
{
    using namespace pipelinetest;
    testsupport::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    RapidShareFile file;
    file.id = QStringLiteral("5150");
    file.name = QStringLiteral("caught.zip");
    file.content = QByteArray(150000, 'c');
    file.waitSeconds = 1;
    serveRapidShare(server, file);
    app.setEnv(QStringLiteral("HAULWISE_HOSTS"), QStringLiteral("%1=127.0.0.1:%3,%2=127.0.0.1:%3")
                                                     .arg(QString::fromLatin1(kRapidHost), QString::fromLatin1(kFileHost))
                                                     .arg(server.port()));
    app.saveSetting(QStringLiteral("StartAfterCatch"), QStringLiteral("1"));
    QProcess& running = startApp();
    ASSERT_GT(app.waitForLinkBox(), 0);

    BrowserHost browser;
    browser.navigate(browser.openWindow(), file.link());
    const QString target = app.downloads() + QStringLiteral("/") + file.name;
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(target).size() == file.content.size(); }, 120000));
    EXPECT_EQ(app.read(target), file.content);
    ASSERT_TRUE(AppSandbox::closeRunningCopy(running));
}

TEST_F(CatcherEndToEnd, WithoutARunningProgramTheHelperStartsItWithTheLink)
{
    app.saveSetting(QStringLiteral("App Path"), QStringLiteral(HAULWISE_APP));
    app.saveSetting(QStringLiteral("AppTextHandle"), QStringLiteral("987654"));
    BrowserHost browser;
    browser.navigate(browser.openWindow(), rapidLink(7));

    // The program the helper started publishes its link box; ask it to close.
    win32::HWND box = 0;
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            box = app.setting(QStringLiteral("AppTextHandle")).toInt();
            return box != 987654 && box > 0 && win32::IsWindow(box);
        },
        120000));
    win32::DWORD pid = 0;
    win32::GetWindowThreadProcessId(box, &pid);
    ASSERT_GT(pid, 0u);
    ASSERT_TRUE(helpersDone());
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !win32::IsWindow(box); }, 60000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return savedCount(rapidLink(7)) == 1; }, 60000));
}

} // namespace

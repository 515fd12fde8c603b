// The real program as child processes: one copy runs, later starts hand their
// links to it, a killed copy leaves nothing behind, another user is refused,
// the list survives a restart, and a handed-over link is downloaded.

#include "tests/mainwindow/AppProcess.h"

#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QFileInfo>

#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

namespace apptest {
namespace {

// The exact text a later start without links must log; a test compares it with the message-box log
// line, after its title and a tab-separated number.
const QString kAlreadyRunning =
    QStringLiteral("Haulwise Download Manager is already running, Check it in the system tray.");

// Each test gets a fresh sandbox, and every copy it starts is kept in m_processes, which the
// twenty-starts test walks to find the one survivor.
class AppEndToEnd : public ::testing::Test
{
protected:
    // Returns a reference to the process now held by m_processes; an empty argument starts the
    // program with no links.
    QProcess& start(const QString& argument = QString()) { return m_processes.add(app.start(argument)); }

    AppSandbox app;
    ChildProcesses m_processes;
};

TEST_F(AppEndToEnd, LaterStartHandsItsLinksOverAndEnds)
{
    QProcess& first = start();
    // A positive handle means a copy came up and published its link box.
    const win32::HWND box = app.waitForLinkBox();
    ASSERT_GT(box, 0);

    // Both links go in one argument, separated by a space.
    QProcess& second = start(rapidLink(1) + QStringLiteral(" ") + rapidLink(2));
    ASSERT_TRUE(AppSandbox::waitForExit(second));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    // The published AppTextHandle must still name the first copy's box.
    EXPECT_EQ(app.setting(QStringLiteral("AppTextHandle")).toInt(), box) << "the second start published nothing";

    // The handed-over links only show in the saved list, which is written at close.
    ASSERT_TRUE(app.closeRunningCopy(first));
    const QByteArray saved = app.read(app.savedList());
    EXPECT_TRUE(saved.contains(rapidLink(1).toLatin1()));
    EXPECT_TRUE(saved.contains(rapidLink(2).toLatin1()));
    // An empty log means no message box came up during the hand-off.
    EXPECT_TRUE(app.read(app.msgBoxLog()).isEmpty());
    EXPECT_TRUE(QFileInfo(app.downloads()).isDir());
}

TEST_F(AppEndToEnd, LaterStartWithoutLinksSaysAlreadyRunningAndLeavesTheFirstAlone)
{
    QProcess& first = start();
    const win32::HWND box = app.waitForLinkBox();
    ASSERT_GT(box, 0);

    QProcess& second = start();
    ASSERT_TRUE(AppSandbox::waitForExit(second));
    const QByteArray log = app.read(app.msgBoxLog());
    EXPECT_EQ(QString::fromUtf8(log).trimmed(),
              QStringLiteral("Haulwise Download Manager\t48\t") + kAlreadyRunning);
    EXPECT_EQ(first.state(), QProcess::Running);
    // The second start must not have destroyed the first copy's link box.
    EXPECT_TRUE(win32::IsWindow(box));
    ASSERT_TRUE(app.closeRunningCopy(first));
}

TEST_F(AppEndToEnd, KilledCopyLeavesNothingThatStopsTheNextStart)
{
    QProcess& first = start();
    const win32::HWND stale = app.waitForLinkBox();
    ASSERT_GT(stale, 0);
    // Killed without a clean shutdown, the copy may leave AppTextHandle naming a window that is
    // gone.
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));

    // Without links: a full start, no "already running".
    QProcess& next = start();
    // The new copy counts as up only once the setting names a window that differs from the stale
    // one, is positive and still exists.
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const win32::HWND box = app.setting(QStringLiteral("AppTextHandle")).toInt();
        return box != stale && box > 0 && win32::IsWindow(box);
    }));
    EXPECT_TRUE(app.read(app.msgBoxLog()).isEmpty());
    EXPECT_EQ(next.state(), QProcess::Running);

    // And it takes the links of a later start.
    QProcess& later = start(rapidLink(3));
    ASSERT_TRUE(AppSandbox::waitForExit(later));
    ASSERT_TRUE(app.closeRunningCopy(next));
    EXPECT_TRUE(app.read(app.savedList()).contains(rapidLink(3).toLatin1()));
}

TEST_F(AppEndToEnd, HandOffFromAnotherUserIsRefused)
{
    // setuid and setgid to another user need root.
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching to the user nobody needs root";
    QProcess& first = start();
    const win32::HWND box = app.waitForLinkBox();
    ASSERT_GT(box, 0);

    QProcess sender;
    QProcessEnvironment env = app.environment();
    sender.setProcessEnvironment(env);
    // Runs in the child between fork and exec. Groups are dropped first, then the gid, then the
    // uid, because once the uid is nobody the other two can no longer be changed. Exit code 97
    // tells a failed switch apart from a refused hand-off.
    sender.setChildProcessModifier([] {
        // 65534: nobody and nogroup.
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(97);
    });
    // The sender gets the box handle and the link directly, so it bypasses the program's own start
    // path.
    sender.start(QStringLiteral(HAULWISE_SENDER), {QString::number(box), rapidLink(4)});
    ASSERT_TRUE(sender.waitForFinished(60000));
    EXPECT_NE(sender.exitCode(), 97) << "could not become nobody";
    // A zero exit would mean the box accepted the text.
    EXPECT_NE(sender.exitCode(), 0) << "the window took a text from another user";

    ASSERT_TRUE(app.closeRunningCopy(first));
    // A refused link must not reach the saved list.
    EXPECT_FALSE(app.read(app.savedList()).contains(rapidLink(4).toLatin1()));
}

TEST_F(AppEndToEnd, LinksSavedAtCloseAreThereAfterARestart)
{
    QProcess& first = start(rapidLink(5)); // starts hidden with the link
    ASSERT_GT(app.waitForLinkBox(), 0);
    ASSERT_TRUE(app.closeRunningCopy(first));
    ASSERT_TRUE(app.read(app.savedList()).contains(rapidLink(5).toLatin1()));

    // This start reads the saved list back; link 6 is then handed to it.
    QProcess& again = start();
    ASSERT_GT(app.waitForLinkBox(), 0);
    QProcess& more = start(rapidLink(6));
    ASSERT_TRUE(AppSandbox::waitForExit(more));
    ASSERT_TRUE(app.closeRunningCopy(again));
    const QByteArray saved = app.read(app.savedList());
    EXPECT_TRUE(saved.contains(rapidLink(5).toLatin1()));
    EXPECT_TRUE(saved.contains(rapidLink(6).toLatin1()));
}

TEST_F(AppEndToEnd, TwentyStartsAtOnceDeliverEveryLinkExactlyOnce)
{
    constexpr int kStarts = 20;
    // All twenty start at once, so they race to become the running copy.
    for (int i = 0; i < kStarts; ++i)
        start(rapidLink(100 + i));
    // One of them becomes the running copy; the others hand over and end.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
            int running = 0;
            for (auto& p : m_processes)
                running += p->state() != QProcess::NotRunning;
            return running == 1;
        },
        120000));
    QProcess* survivor = nullptr;
    for (auto& p : m_processes) {
        if (p->state() != QProcess::NotRunning)
            survivor = p.get();
        else
            EXPECT_EQ(p->exitCode(), 0);
    }
    ASSERT_NE(survivor, nullptr);
    ASSERT_TRUE(app.closeRunningCopy(*survivor));

    const QString saved = QString::fromLatin1(app.read(app.savedList()));
    for (int i = 0; i < kStarts; ++i)
        EXPECT_EQ(saved.count(rapidLink(100 + i) + QStringLiteral("\r\n")), 1) << i;
    EXPECT_TRUE(app.read(app.msgBoxLog()).isEmpty());
}

TEST_F(AppEndToEnd, HandedOverLinkIsDownloadedFromTheService)
{
    using namespace pipelinetest;
    testsupport::LoopbackHttpServer server;
    ASSERT_TRUE(server.listen());
    RapidShareFile file;
    file.id = QStringLiteral("4711");
    file.name = QStringLiteral("holiday.zip");
    file.content = QByteArray(200000, 'h');
    file.waitSeconds = 1;
    serveRapidShare(server, file);
    // The program's RapidShare hosts are pointed at the loopback server before any copy starts.
    app.useRapidShareAt(server.port(), kRapidHost, kFileHost);

    QProcess& first = start();
    ASSERT_GT(app.waitForLinkBox(), 0);
    QProcess& second = start(file.link());
    // The hand-off waits while the receiver starts the services.
    ASSERT_TRUE(AppSandbox::waitForExit(second));

    const QString target = app.downloads() + QStringLiteral("/") + file.name;
    // The download is done when the file reaches the content's size; its bytes are compared next.
    ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(target).size() == file.content.size(); }, 60000))
        << target.toStdString();
    EXPECT_EQ(app.read(target), file.content);
    // The receiving copy must still be running after the download.
    ASSERT_TRUE(testsupport::waitUntil([&] { return first.state() == QProcess::Running; }));
    ASSERT_TRUE(app.closeRunningCopy(first));
    // The saved list records the finished download.
    EXPECT_TRUE(app.read(app.savedList()).contains("Complete"));
}

} // namespace
} // namespace apptest

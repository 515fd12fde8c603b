// The real program whose start-up fails early ("Error While Intializing.": a
// bad setting, a download folder that can not be made) keeps the links it was
// started with, given directly or through the helper's relay: they are saved
// with the list saved before, at a termination request and at the user's close.

#include "tests/mainwindow/AppProcess.h"

#include "common/LinkHandoff.h"
#include "platform/win/WinUser.h"

#include <QFile>

#include <csignal>

namespace apptest {
namespace {

const QByteArray kOldLink = "http://rapidshare.com/files/1/old.zip";
const QByteArray kOldRecord = "1\r\n" + kOldLink + "\r\n?\r\nWaiting\r\n?\r\n\r\n";

class AppFailedStart : public OrphanReapingTest
{
};

TEST_F(AppFailedStart, LinksOfAStartThatFailedEarlyAreSavedWithTheSavedList)
{
    struct Failure
    {
        const char* name;
        const char* setting;
        const char* value; // a text; for "DownDir" a folder under the sandbox
    };
    const Failure failures[] = {
        {"bad CreatSubDir", "CreatSubDir", "yes"},
        {"bad StartAfterCatch", "StartAfterCatch", "maybe"},
        // Never read as set: the caught address is kept too.
        {"bad DoNothing", "DoNothing", "perhaps"},
        {"download folder that can not be made", "DownDir", "home/no/such/Sharing Downloads"},
    };
    enum class Route { CommandLine, HelperRelay };
    enum class End { Termination, UsersClose };

    int n = 10;
    for (const Failure& failure : failures) {
        for (Route route : {Route::CommandLine, Route::HelperRelay}) {
            for (End end : {End::Termination, End::UsersClose}) {
                // The browser's catch comes through the relay in its prefixed form.
                const QString link = rapidLink(++n);
                const QString given = route == Route::HelperRelay ? LinkHandoff::Prefix + link : link;
                SCOPED_TRACE(QStringLiteral("%1, %2, %3")
                                 .arg(QLatin1String(failure.name),
                                      route == Route::CommandLine ? QStringLiteral("on the command line")
                                                                  : QStringLiteral("through the helper's relay"),
                                      end == End::Termination ? QStringLiteral("termination")
                                                              : QStringLiteral("the user's close"))
                                 .toStdString());
                AppSandbox app;
                {
                    QFile list(app.savedList());
                    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
                    list.write(kOldRecord);
                }
                const QString setting = QLatin1String(failure.setting);
                app.saveSetting(setting, setting == QLatin1String("DownDir") ? app.path(QLatin1String(failure.value))
                                                                             : QLatin1String(failure.value));
                app.saveSetting(QStringLiteral("App Path"), QStringLiteral(HAULWISE_APP));

                pid_t pid = 0;
                QProcess* direct = nullptr;
                if (route == Route::CommandLine) {
                    direct = &m_processes.add(app.start(given));
                } else {
                    QProcess& relay = startHelper(app, given);
                    ASSERT_TRUE(AppSandbox::waitForExit(relay));
                    EXPECT_EQ(relay.exitCode(), 0);
                }
                const win32::HWND box = app.waitForLinkBox();
                ASSERT_GT(box, 0) << "no copy came up";
                win32::DWORD owner = 0;
                ASSERT_NE(win32::GetWindowThreadProcessId(box, &owner), 0u);
                pid = pid_t(owner);
                if (!direct)
                    m_orphans << pid;
                ASSERT_TRUE(testsupport::waitUntil(
                    [&] { return app.read(app.msgBoxLog()).contains("\tError While Intializing.\n"); }, 60000))
                    << "the start-up did not fail: " << app.read(app.msgBoxLog()).toStdString();

                if (end == End::Termination) {
                    ASSERT_EQ(::kill(pid, SIGTERM), 0);
                } else {
                    const win32::HWND window = mainWindowBeside(box);
                    ASSERT_GT(window, 0) << "the main window was not found";
                    win32::SendMessageA(window, win32::WM_CLOSE, 0, 0);
                }
                if (direct) {
                    ASSERT_TRUE(AppSandbox::waitForExit(*direct));
                    EXPECT_EQ(direct->exitStatus(), QProcess::NormalExit);
                } else {
                    EXPECT_TRUE(waitForOrphan(pid)) << "the copy the helper started did not end as asked";
                }

                const QByteArray saved = app.read(app.savedList());
                EXPECT_EQ(saved.count(kOldLink + "\r\n"), 1) << "the list saved before: " << saved.toStdString();
                EXPECT_EQ(saved.count("\r\n" + link.toUtf8() + "\r\n"), 1) << "the link it was given: " << saved.toStdString();
                EXPECT_EQ(saved.count("\r\n"), 12) << saved.toStdString();
                EXPECT_EQ(QString::fromUtf8(app.read(app.msgBoxLog())).count(u'\n'), 1)
                    << app.read(app.msgBoxLog()).toStdString();
            }
        }
    }
}

// After a failed start-up the close takes in the saved list it never read. A
// record of the very link that start was given, with a value over its field's
// limit, makes the list one that does not load: it is kept aside whole, never
// dropped as a duplicate of the link with its value lost.
TEST_F(AppFailedStart, ListWithAnOverLongValueIsKeptAsideWholeAfterAFailedStart)
{
    AppSandbox app;
    const QString link = rapidLink(40);
    // Status holds 50 characters at most.
    const QByteArray planted =
        kOldRecord + "1\r\n" + link.toUtf8() + "\r\nf.zip\r\n" + QByteArray(51, 'S') + "\r\n?\r\n\r\n";
    {
        QFile list(app.savedList());
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(planted);
    }
    app.saveSetting(QStringLiteral("CreatSubDir"), QStringLiteral("yes"));

    QProcess& program = m_processes.add(app.start(link));
    ASSERT_GT(app.waitForLinkBox(), 0) << "no copy came up";
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return app.read(app.msgBoxLog()).contains("\tError While Intializing.\n"); }, 60000))
        << "the start-up did not fail: " << app.read(app.msgBoxLog()).toStdString();
    ASSERT_TRUE(AppSandbox::closeRunningCopy(program));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);

    EXPECT_EQ(app.read(app.savedList() + QStringLiteral(".damaged")).toStdString(), planted.toStdString())
        << "not kept aside whole";
    EXPECT_EQ(app.read(app.savedList()).toStdString(),
              ("1\r\n" + link.toUtf8() + "\r\n?\r\nWaiting\r\n?\r\n\r\n").toStdString());
}

} // namespace
} // namespace apptest

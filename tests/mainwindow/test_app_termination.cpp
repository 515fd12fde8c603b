// The real program asked to end by the system (a logout's SIGTERM, a lost
// terminal's SIGHUP, Ctrl+C's SIGINT) while a download runs: no question, the
// transfer is stopped as Stop does, the list is saved with the row and the
// program ends.

#include "tests/mainwindow/AppProcess.h"

#include "tests/pipeline/PipelineFixture.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QFileInfo>

#include <csignal>

namespace apptest {
namespace {

// The saved status of the row of a link; empty when the list has no such row.
QString savedStatus(const QByteArray& list, const QString& link)
{
    const QStringList lines = QString::fromLatin1(list).split(QStringLiteral("\r\n"));
    const qsizetype at = lines.indexOf(link);
    return at >= 1 && at + 2 < lines.size() ? lines[at + 2] : QString();
}

TEST(AppTermination, SystemRequestStopsSavesAndEndsWithoutAQuestion)
{
    enum class Phase { Countdown, Transfer };
    struct Case
    {
        const char* name;
        int signal;
        Phase phase;
    };
    const Case cases[] = {
        {"SIGTERM during the transfer", SIGTERM, Phase::Transfer},
        {"SIGTERM during the countdown", SIGTERM, Phase::Countdown},
        {"SIGHUP during the transfer", SIGHUP, Phase::Transfer},
        {"SIGINT during the transfer", SIGINT, Phase::Transfer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        using namespace pipelinetest;
        testsupport::LoopbackHttpServer server;
        ASSERT_TRUE(server.listen());
        RapidShareFile file;
        file.id = QStringLiteral("5150");
        file.name = QStringLiteral("long_evening.avi");
        file.waitSeconds = c.phase == Phase::Countdown ? 600 : 1;
        serveRapidShare(server, file);
        // A file that keeps coming for minutes.
        LoopbackHttpServer::Reply slow;
        slow.headers = {{"Content-Type", "application/octet-stream"}};
        slow.generatedBodySize = 64 * 1024 * 1024;
        slow.dripEvery = 4096;
        slow.dripUntil = slow.generatedBodySize;
        slow.splitDelayMs = 20;
        server.route(QString::fromLatin1(kFileHost), file.filePath(), slow);

        AppSandbox app;
        app.useRapidShareAt(server.port(), kRapidHost, kFileHost);
        std::unique_ptr<QProcess> program = app.start();
        ASSERT_GT(app.waitForLinkBox(), 0);
        // A later start hands the link over; the running copy starts it.
        std::unique_ptr<QProcess> handOff = app.start(file.link());
        ASSERT_TRUE(AppSandbox::waitForExit(*handOff));
        const QString target = app.downloads() + u'/' + file.name;
        if (c.phase == Phase::Transfer) {
            ASSERT_TRUE(testsupport::waitUntil([&] { return QFileInfo(target).size() > 64 * 1024; }, 60000))
                << "the transfer never began";
        } else {
            // The free page with its wait has been served.
            ASSERT_TRUE(testsupport::waitUntil([&] { return server.requestCount() >= 2; }, 60000));
        }
        ASSERT_EQ(program->state(), QProcess::Running);

        ASSERT_EQ(::kill(pid_t(program->processId()), c.signal), 0);
        ASSERT_TRUE(AppSandbox::waitForExit(*program, 15000)) << "still running after the request";
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_EQ(QString::fromUtf8(app.read(app.msgBoxLog())), QString()) << "a message box was shown";
        const QString status = savedStatus(app.read(app.savedList()), file.link());
        EXPECT_TRUE(status.startsWith(QStringLiteral("Stopped"))) << status.toStdString();
        // Stop drops the part that came.
        EXPECT_FALSE(QFileInfo::exists(target));
    }
}

// A request that comes while a start-up message box waits for its OK (on a
// screen, no log) ends the program instead of leaving it up without a form.
TEST(AppTermination, RequestDuringAStartUpMessageEndsTheProgram)
{
    AppSandbox app;
    app.saveSetting(QStringLiteral("CreatSubDir"), QStringLiteral("yes")); // "Error While Intializing."
    app.setEnv(QStringLiteral("HAULWISE_MSGBOX_LOG"), QString());
    std::unique_ptr<QProcess> program = app.start();
    // The link box is published before the failing step; the box's loop is
    // the first event loop, so the request is taken there.
    ASSERT_GT(app.waitForLinkBox(), 0);
    ASSERT_EQ(::kill(pid_t(program->processId()), SIGTERM), 0);
    ASSERT_TRUE(AppSandbox::waitForExit(*program, 15000)) << "still running after the request";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(app.savedList()));
}

} // namespace
} // namespace apptest

// The real program while its data folder is removed, renamed away, renamed
// away and made again, or replaced by a link to another folder: at most one
// copy runs over the list at the folder's path, and every link a copy
// acknowledged (a later start's that exited 0, a helper's relay, a start of
// another session) ends in the list at that path, whether the copy is closed,
// terminated, killed once it has saved there, or meets a copy of another
// session that got there first. A save that can not be made at the close
// says so and leaves the program running.

#include "tests/mainwindow/AppProcess.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace apptest {
namespace {

const QString kHandedOver = QStringLiteral("Another copy of Haulwise Download Manager now uses the download list in ");
const QString kNotSaved = QStringLiteral("The download list could not be saved.");

class AppDataFolderMoves : public SandboxTest
{
protected:
    // A copy in the test's own session, with two links acknowledged: one a
    // later start handed over (exit 0), one the helper relayed.
    QProcess& runWithTwoLinks(win32::HWND* box, const QStringList& links)
    {
        QProcess& running = start();
        *box = app().waitForLinkBox();
        EXPECT_GT(*box, 0);
        QProcess& later = start(links[0]);
        EXPECT_TRUE(AppSandbox::waitForExit(later));
        EXPECT_EQ(later.exitCode(), 0);
        QProcess& relay = startHelper(links[1]);
        EXPECT_TRUE(AppSandbox::waitForExit(relay));
        EXPECT_EQ(relay.exitCode(), 0);
        return running;
    }

    // The process that published itself in folder: 0 when none.
    static qint64 publishedPid(const QString& folder)
    {
        QFile f(folder + QStringLiteral("/running-copy"));
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray first = f.readLine().trimmed();
        return first.startsWith("pid ") ? first.mid(4).toLongLong() : 0;
    }

    void expectSaved(const QStringList& links) const
    {
        const QByteArray saved = app().read(app().savedList());
        for (const QString& link : links)
            EXPECT_EQ(saved.count("\r\n" + link.toUtf8() + "\r\n"), 1) << link.toStdString() << " in " << saved.toStdString();
        EXPECT_EQ(saved.count("\r\n"), 6 * links.size()) << saved.toStdString();
    }
};

TEST_F(AppDataFolderMoves, EveryAcknowledgedLinkEndsInTheListAtThePath)
{
    enum class Act { Removed, RenamedAway, MadeAgainEmpty, ReplacedByALink };
    enum class End {
        Close,                    // the user's close (WM_CLOSE)
        Termination,              // SIGTERM, sent while the copy is stopped: it comes before the watch is heard
        KilledOnceSavedThere,     // kill -9 once the list is at the path again
        OtherSessionFirst,        // the copy is stopped while one of another session starts with a link
        OtherSessionMeanwhile,    // one of another session starts with a link at once
    };
    struct ActCase
    {
        const char* name;
        Act act;
    };
    struct EndCase
    {
        const char* name;
        End end;
    };
    const ActCase acts[] = {
        {"removed", Act::Removed},
        {"renamed away", Act::RenamedAway},
        {"renamed away and made again empty", Act::MadeAgainEmpty},
        {"replaced by a link to another folder", Act::ReplacedByALink},
    };
    const EndCase ends[] = {
        {"closed", End::Close},
        {"terminated", End::Termination},
        {"killed once saved there", End::KilledOnceSavedThere},
        {"another session's start got there first", End::OtherSessionFirst},
        {"another session's start meanwhile", End::OtherSessionMeanwhile},
    };
    int n = 0;
    for (const ActCase& a : acts) {
        for (const EndCase& e : ends) {
            SCOPED_TRACE(std::string(a.name) + ", " + e.name);
            freshSandbox();
            QStringList links = {rapidLink(100 + n), rapidLink(200 + n)};
            ++n;
            win32::HWND box = 0;
            QProcess& first = runWithTwoLinks(&box, links);
            ASSERT_GT(box, 0);
            const pid_t firstPid = pid_t(first.processId());
            const bool otherSession = e.end == End::OtherSessionFirst || e.end == End::OtherSessionMeanwhile;
            if (e.end == End::OtherSessionFirst || e.end == End::Termination) {
                ASSERT_EQ(::kill(firstPid, SIGSTOP), 0);
            }

            const QString away = app().path(QStringLiteral("data-away"));
            const QString other = app().path(QStringLiteral("other"));
            const QByteArray path = QFile::encodeName(data());
            switch (a.act) {
            case Act::Removed:
                // The copy puts its publication back as it goes: tried again, as a user would.
                ASSERT_TRUE(testsupport::waitUntil([&] { return QDir(data()).removeRecursively(); }, 10000));
                break;
            case Act::RenamedAway: ASSERT_EQ(::rename(path.constData(), QFile::encodeName(away).constData()), 0); break;
            // In one step, so that the copy never sees the path empty in between.
            case Act::MadeAgainEmpty:
                ASSERT_EQ(::mkdir(QFile::encodeName(away).constData(), 0700), 0);
                ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(away).constData(), AT_FDCWD, path.constData(),
                                      RENAME_EXCHANGE),
                          0);
                break;
            case Act::ReplacedByALink:
                ASSERT_EQ(::mkdir(QFile::encodeName(other).constData(), 0700), 0);
                ASSERT_TRUE(QFile::link(other, away));
                ASSERT_EQ(::renameat2(AT_FDCWD, QFile::encodeName(away).constData(), AT_FDCWD, path.constData(),
                                      RENAME_EXCHANGE),
                          0);
                break;
            }

            QProcess* second = nullptr;
            if (otherSession) {
                links << rapidLink(300 + n);
                app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), app().path(QStringLiteral("run-2")));
                second = &start(links.last());
            }
            QProcess* survivor = &first;
            switch (e.end) {
            case End::Close: {
                const win32::HWND window = mainWindowBeside(box);
                ASSERT_GT(window, 0) << "the main window was not found";
                win32::SendMessageA(window, win32::WM_CLOSE, 0, 0);
                break;
            }
            case End::Termination:
                ASSERT_EQ(::kill(firstPid, SIGTERM), 0);
                ASSERT_EQ(::kill(firstPid, SIGCONT), 0);
                break;
            case End::KilledOnceSavedThere:
                // The copy saves at the path as soon as it notices, so a crash loses nothing.
                EXPECT_TRUE(testsupport::waitUntil(
                    [&] { return app().read(app().savedList()).contains(links[1].toUtf8()); }, 30000))
                    << "the list was not saved at the path";
                ASSERT_EQ(::kill(firstPid, SIGKILL), 0);
                break;
            case End::OtherSessionFirst:
                // The other copy guards the path, then the first goes on and notices.
                ASSERT_TRUE(testsupport::waitUntil([&] { return publishedPid(data()) == second->processId(); }, 60000))
                    << "the start of the other session did not run";
                ASSERT_EQ(::kill(firstPid, SIGCONT), 0);
                survivor = second;
                break;
            case End::OtherSessionMeanwhile:
                // Whichever is first at the path, the other hands its links to it.
                if (!testsupport::waitUntil(
                        [&] {
                            return (first.state() == QProcess::NotRunning)
                                != (second->state() == QProcess::NotRunning);
                        },
                        60000)) {
                    ADD_FAILURE() << "two copies run, or none";
                    continue;
                }
                survivor = first.state() == QProcess::Running ? &first : second;
                break;
            }
            // A copy still running where it should have ended fails this row; the others still run.
            const auto ends = [](QProcess& p, const char* what) {
                if (AppSandbox::waitForExit(p, 30000))
                    return true;
                ADD_FAILURE() << what;
                p.kill();
                p.waitForFinished(10000);
                return false;
            };
            if (otherSession) {
                QProcess* ended = survivor == &first ? second : &first;
                if (!ends(*ended, "two copies run over the list")) {
                    ends(*survivor, "");
                    continue;
                }
                EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(ended->exitCode(), 0);
                EXPECT_EQ(programsUsing(data()), QList<qint64>{survivor->processId()});
                ASSERT_TRUE(AppSandbox::closeRunningCopy(*survivor));
            } else if (!ends(first, "the copy did not end")) {
                continue;
            }
            if (e.end != End::KilledOnceSavedThere) {
                EXPECT_EQ(survivor->exitStatus(), QProcess::NormalExit);
                EXPECT_EQ(survivor->exitCode(), 0);
            }

            expectSaved(links);
            // The copy that took over says so, in one message; nobody else says anything.
            const QStringList said = messages();
            if (survivor == second) {
                ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
                EXPECT_TRUE(said[0].section(u'\t', 2).startsWith(kHandedOver + data())) << said[0].toStdString();
            } else {
                EXPECT_EQ(said, QStringList());
            }
            // No publication is left where the copies were, nor in the folder moved away.
            if (e.end != End::KilledOnceSavedThere) {
                EXPECT_FALSE(QFileInfo::exists(data() + QStringLiteral("/running-copy")));
            }
            if (a.act != Act::Removed) {
                EXPECT_FALSE(QFileInfo::exists(away + QStringLiteral("/running-copy")));
            }
            if (a.act == Act::ReplacedByALink) {
                EXPECT_EQ(QFileInfo(data()).symLinkTarget(), other) << "the link was replaced";
            }
        }
    }
}

// A data folder that can not be made again (a file stands at its path): the
// close says why the list could not be saved and the program goes on, with
// every link; once the way is clear, the next close saves them.
TEST_F(AppDataFolderMoves, SaveThatCanNotBeMadeAtTheCloseLeavesTheProgramRunning)
{
    freshSandbox();
    const QStringList links = {rapidLink(1), rapidLink(2)};
    win32::HWND box = 0;
    QProcess& running = runWithTwoLinks(&box, links);
    ASSERT_GT(box, 0);
    const win32::HWND window = mainWindowBeside(box);
    ASSERT_GT(window, 0);

    // Stopped meanwhile: nothing makes the folder again before the file stands there.
    ASSERT_EQ(::kill(pid_t(running.processId()), SIGSTOP), 0);
    ASSERT_TRUE(QDir(data()).removeRecursively());
    {
        QFile planted(data());
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write("not a folder\n");
    }
    ASSERT_EQ(::kill(pid_t(running.processId()), SIGCONT), 0);

    win32::SendMessageA(window, win32::WM_CLOSE, 0, 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !messages().isEmpty(); }, 30000));
    const QStringList said = messages();
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    const QString text = said[0].section(u'\t', 2);
    EXPECT_TRUE(text.startsWith(kNotSaved)) << text.toStdString();
    EXPECT_TRUE(text.contains(data())) << "the message does not name the data folder: " << text.toStdString();
    // Give an end a chance to show.
    EXPECT_FALSE(AppSandbox::waitForExit(running, 2000)) << "the program ended and lost its links";

    ASSERT_TRUE(QFile::remove(data()));
    win32::SendMessageA(window, win32::WM_CLOSE, 0, 0);
    ASSERT_TRUE(AppSandbox::waitForExit(running));
    EXPECT_EQ(running.exitCode(), 0);
    expectSaved(links);
    EXPECT_EQ(messages().size(), 1);
}

// The copy that got there first takes the links as text, as from a later
// start: they come back there as new links. Rows no text carries (MediaFire
// links are not recognised in text) are named in the message that ends the
// copy, so that none goes without a word.
TEST_F(AppDataFolderMoves, RowsNoTextCarriesAreNamedWhenTheLinksGoToAnotherCopy)
{
    freshSandbox();
    const QByteArray mediaFire = "http://www.mediafire.com/?keptaside";
    const QByteArray done = "http://rapidshare.com/files/4/done.zip";
    {
        QFile saved(app().savedList());
        ASSERT_TRUE(saved.open(QIODevice::WriteOnly));
        saved.write("1\r\n" + done + "\r\ndone.zip\r\nComplete\r\n1 MB\r\n/tmp\r\n5\r\n" + mediaFire
                    + "\r\n?\r\nWaiting\r\n?\r\n\r\n");
    }
    // Up with its list loaded once it has taken a later start's link.
    QProcess& first = start();
    ASSERT_GT(app().waitForLinkBox(), 0);
    QProcess& later = start(rapidLink(6));
    ASSERT_TRUE(AppSandbox::waitForExit(later));
    ASSERT_EQ(later.exitCode(), 0);
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGSTOP), 0);
    ASSERT_EQ(::rename(QFile::encodeName(data()).constData(),
                       QFile::encodeName(app().path(QStringLiteral("data-away"))).constData()),
              0);
    app().setEnv(QStringLiteral("HAULWISE_RUNTIME_DIR"), app().path(QStringLiteral("run-2")));
    QProcess& second = start(rapidLink(5));
    ASSERT_TRUE(testsupport::waitUntil([&] { return publishedPid(data()) == second.processId(); }, 60000));
    ASSERT_EQ(::kill(pid_t(first.processId()), SIGCONT), 0);

    ASSERT_TRUE(AppSandbox::waitForExit(first));
    EXPECT_EQ(first.exitCode(), 0);
    const QStringList said = messages();
    ASSERT_EQ(said.size(), 1) << said.join(u'\n').toStdString();
    const QString text = said[0].section(u'\t', 2);
    EXPECT_TRUE(text.startsWith(kHandedOver + data())) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromLatin1(mediaFire))) << text.toStdString();
    EXPECT_FALSE(text.contains(QString::fromLatin1(done))) << "a link handed over is named as not handed over";

    ASSERT_TRUE(AppSandbox::closeRunningCopy(second));
    const auto waiting = [](const QByteArray& link) { return "1\r\n" + link + "\r\n?\r\nWaiting\r\n?\r\n\r\n"; };
    EXPECT_EQ(app().read(app().savedList()), waiting(rapidLink(5).toUtf8()) + waiting(done) + waiting(rapidLink(6).toUtf8()));
}

// The copy at the path can not be reached (here the test holds the folder's
// guard and publishes nothing): the copy that lost its folder says so, goes on
// with every link, and saves them at the path once the guard there is free.
TEST_F(AppDataFolderMoves, HandOverThatFailsKeepsTheCopyRunningAndSays)
{
    freshSandbox();
    const QStringList links = {rapidLink(1), rapidLink(2)};
    win32::HWND box = 0;
    QProcess& running = runWithTwoLinks(&box, links);
    ASSERT_GT(box, 0);
    ASSERT_EQ(::kill(pid_t(running.processId()), SIGSTOP), 0);
    ASSERT_EQ(::rename(QFile::encodeName(data()).constData(),
                       QFile::encodeName(app().path(QStringLiteral("data-away"))).constData()),
              0);
    ASSERT_EQ(::mkdir(QFile::encodeName(data()).constData(), 0700), 0);
    HeldLock guard(data());
    ASSERT_TRUE(guard.held());
    ASSERT_EQ(::kill(pid_t(running.processId()), SIGCONT), 0);

    // It waits for the copy there as a later start would, then says so.
    const bool said = testsupport::waitUntil([&] { return !messages().isEmpty(); }, 60000);
    guard.release();
    ASSERT_TRUE(said);
    ASSERT_EQ(messages().size(), 1) << messages().join(u'\n').toStdString();
    const QString text = messages()[0].section(u'\t', 2);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Another copy of Haulwise Download Manager uses the download list in ")
                                + data()))
        << text.toStdString();
    EXPECT_EQ(running.state(), QProcess::Running);

    ASSERT_TRUE(AppSandbox::closeRunningCopy(running));
    EXPECT_EQ(running.exitCode(), 0);
    expectSaved(links);
}

} // namespace
} // namespace apptest

#include "common/CRegister.h"
#include "tests/helper/HelperChildTest.h"
#include "tests/platform/shell/ChildReport.h"

#include "common/AppTexts.h"
#include "common/LinkHandoff.h"
#include "helper/ModMain.h"
#include "tests/support/ScopedTimeSpeed.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

using win32::HKEY_LOCAL_MACHINE;

namespace {

const QString kSettings = QStringLiteral("\\SOFTWARE\\HaulwiseDownloadManager");

// The helper program as a child, with the test's own registry and runtime folder.
class RelayTest : public helpertest::LinkBoxTest
{
protected:
    QProcess* helper(const QStringList& args)
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(HELPER_PROGRAM), args);
        return p;
    }
    int runHelper(const QStringList& args)
    {
        std::unique_ptr<QProcess> p(helper(args));
        EXPECT_TRUE(p->waitForFinished(60000));
        EXPECT_TRUE(p->readAllStandardError().isEmpty());
        return p->exitCode();
    }
    QString setting(const char* name) const
    {
        return CRegister().REGGetSetting(HKEY_LOCAL_MACHINE, kSettings, name, "<none>");
    }
};

TEST_F(RelayTest, TextsReachTheRunningLinkBoxUnchangedEachExactlyOnce)
{
    startLinkBox();
    ASSERT_EQ(runHelper({":TALLYTABPORT:http://rapidshare.com/files/1/a.zip"}), 0);
    EXPECT_EQ(received().join('|').toStdString(), ":TALLYTABPORT:http://rapidshare.com/files/1/a.zip");
    EXPECT_EQ(setting("Helper Path"), QStringLiteral(HELPER_PROGRAM));

    // Many helpers at once, as a browser starts them: each text arrives, once.
    std::vector<std::unique_ptr<QProcess>> running;
    QStringList sent;
    for (int i = 0; i < 50; ++i) {
        sent << QStringLiteral(":TALLYTABPORT:http://hotfile.com/dl/%1/f.rar").arg(i);
        running.emplace_back(helper({sent.last()}));
    }
    for (auto& p : running)
        ASSERT_TRUE(p->waitForFinished(120000));
    QStringList got = received().mid(1);
    got.sort();
    sent.sort();
    EXPECT_EQ(got.join('\n').toStdString(), sent.join('\n').toStdString());
}

// The relay waits for the main program it started: one that ends without
// saying it took the text passes its exit code on (0: it handed the text to a
// copy itself). Only the descriptor it says so through is inherited, and a
// handle that is no number is as stale as a window long gone.
TEST_F(RelayTest, WithoutARunningCopyTheMainProgramIsStartedWithTheText)
{
    const QString app = shelltest::placeChild(tmp.path(), "HaulwiseDownloadManager");
    ASSERT_FALSE(app.isEmpty());
    CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "App Path", app);
    const struct
    {
        const char* handle;
        QStringList args;
        int exitCode; // the started program's, passed on
    } rows[] = {
        {"123456", {"http://rapidshare.com/files/2/b.zip", "and", "more"}, 0},
        {"abc", {"http://rapidshare.com/files/2/b.zip"}, 0},
        {nullptr, {"exit", "3"}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.handle ? row.handle : "missing");
        QFile::remove(tmp.path() + "/child-report.txt");
        if (row.handle)
            CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "AppTextHandle", row.handle);
        else
            CRegister().REGDeleteSetting(HKEY_LOCAL_MACHINE, kSettings, "AppTextHandle");
        EXPECT_EQ(runHelper(row.args), row.exitCode);
        const shelltest::ChildReport report = shelltest::waitForReport(tmp.path());
        ASSERT_TRUE(report.valid);
        EXPECT_EQ(report.args, QList<QByteArray>({row.args.join(' ').toLocal8Bit()}));
        EXPECT_EQ(report.fds, "3,");
    }
}

// Where no main program can be started the relay fails, and says why in one
// message box naming what the settings hold.
TEST_F(RelayTest, WithoutAProgramToStartTheRelayFailsAndSaysWhy)
{
    const QString log = tmp.path() + "/msgbox.log";
    env.insert("HAULWISE_MSGBOX_LOG", log);
    const QString removed = tmp.path() + "/removed/HaulwiseDownloadManager";
    const struct
    {
        const char* name;
        QString appPath; // none when empty
        QString says;
    } rows[] = {
        {"no App Path", QString(), "Haulwise Download Manager can not be started: its settings name no program to start."},
        {"a removed program", removed,
         "Haulwise Download Manager can not be started: there is no program at " + removed + '.'},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(log);
        if (row.appPath.isEmpty())
            CRegister().REGDeleteSetting(HKEY_LOCAL_MACHINE, kSettings, "App Path");
        else
            CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "App Path", row.appPath);
        EXPECT_EQ(runHelper({"http://rapidshare.com/files/3/c.zip"}), 1);
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "nothing was said";
        const QStringList said = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(said.size(), 1) << said.join('\n').toStdString();
        EXPECT_TRUE(said[0].section('\t', 2).startsWith(row.says)) << said[0].toStdString();
        EXPECT_TRUE(said[0].endsWith(" The link was not handed over.")) << said[0].toStdString();
    }
}

// A started program that neither takes the text nor ends is given a bounded
// time (on the program clock, sped up here), then the relay fails.
TEST_F(RelayTest, AStartedProgramThatNeverTakesTheTextFailsTheRelayInTime)
{
    const QString app = shelltest::placeChild(tmp.path(), "HaulwiseDownloadManager");
    ASSERT_FALSE(app.isEmpty());
    CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "App Path", app);
    ModMain::CommandLine = QStringLiteral("sleep 600000");
    int relayed = -1;
    {
        forms::ScopedTimeSpeed faster(1000);
        relayed = ModMain::SendUrl(ModMain::CommandLine);
    }
    EXPECT_EQ(relayed, 1);
    const shelltest::ChildReport report = shelltest::waitForReport(tmp.path());
    ASSERT_TRUE(report.valid);
    EXPECT_TRUE(shelltest::processExists(report.pid)) << "the program ended: no time-out was tested";
    ::kill(pid_t(report.pid), SIGKILL);
}

// The running copy names its link box beside its instance lock as well as in
// the settings. A relay that finds it there hands the link over without
// opening the settings (the relay's settings here are a file nobody made, so
// opening them would make it); one that finds no link box there, or a text
// left while nobody holds the lock, goes on through the settings as before.
TEST_F(RelayTest, ARunningCopyNamedInItsLockTakesTheLinkWithoutTheSettings)
{
    const QString published = tmp.path() + "/haulwise/" + LinkHandoff::InstanceLockName() + ".published";
    const QString untouched = tmp.path() + "/never-made/registry.sqlite";
    const struct
    {
        const char* publish;       // where the running copy names its box
        const char* stale;         // a text left beside the lock by a copy long gone
        bool settingsNeeded;
    } rows[] = {
        {"both", nullptr, false},
        {"lock", nullptr, false},
        {"settings", "123456", true},
        {"settings", "no number", true},
        // Names the live box, but nobody holds the lock: not trusted.
        {"settings", "live", true},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.publish) + " " + (row.stale ? row.stale : "-"));
        QFile::remove(published);
        CRegister().REGDeleteSetting(HKEY_LOCAL_MACHINE, kSettings, "Helper Path");
        CRegister().REGDeleteSetting(HKEY_LOCAL_MACHINE, kSettings, "AppTextHandle");
        env.insert("LINK_BOX_PUBLISH", row.publish);
        startLinkBox();
        if (row.stale) {
            QDir().mkpath(tmp.path() + "/haulwise");
            QFile f(published);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(qstrcmp(row.stale, "live") == 0 ? linkBoxHandle : QByteArray(row.stale));
        }
        if (!row.settingsNeeded)
            env.insert("HAULWISE_REGISTRY", untouched);
        const QString link = QStringLiteral(":TALLYTABPORT:http://rapidshare.com/files/%1/e.zip").arg(++n);
        EXPECT_EQ(runHelper({link}), 0);
        env.insert("HAULWISE_REGISTRY", tmp.path() + "/registry.sqlite");
        const QStringList got = received();
        EXPECT_EQ(got.isEmpty() ? std::string() : got.last().toStdString(), link.toStdString());
        EXPECT_FALSE(QFile::exists(QFileInfo(untouched).path())) << "the relay opened its settings";
        EXPECT_EQ(setting("Helper Path"), row.settingsNeeded ? QStringLiteral(HELPER_PROGRAM) : QStringLiteral("<none>"));
        linkBox.kill();
        linkBox.waitForFinished();
    }
}

// A running copy that takes longer than a sender waits: a text still queued
// when its sender gave up (and said it was not delivered) is never taken
// later; the next one is.
TEST_F(RelayTest, ATextWhoseSenderGaveUpIsNotTakenLater)
{
    const QString release = tmp.path() + "/release";
    startLinkBox(release);
    env.insert("HAULWISE_MSGBOX_LOG", tmp.path() + "/msgbox.log");
    const QString busy = QStringLiteral(":TALLYTABPORT:http://rapidshare.com/files/6/busy.zip");
    const QString queued = QStringLiteral(":TALLYTABPORT:http://rapidshare.com/files/7/queued.zip");
    const QString next = QStringLiteral(":TALLYTABPORT:http://rapidshare.com/files/8/next.zip");
    // The first holds the copy's window busy until the release file is there.
    std::unique_ptr<QProcess> first(helper({busy}));
    QElapsedTimer clock;
    clock.start();
    while (received().isEmpty() && clock.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_EQ(received(), QStringList{busy});
    // Without a program to start, a relay that was not answered in time fails.
    EXPECT_EQ(runHelper({queued}), 1);
    QFile(release).open(QIODevice::WriteOnly);
    ASSERT_TRUE(first->waitForFinished(60000));
    EXPECT_EQ(runHelper({next}), 0);
    EXPECT_EQ(received().join(u'\n').toStdString(), QStringList({busy, next}).join(u'\n').toStdString());
}

// The relay runs at every caught navigation: a Qt Core process even where
// there is a screen. Its maps are read while the main program is slow to answer.
TEST_F(RelayTest, TheRelayLoadsNeitherWidgetsNorGui)
{
    const QString release = tmp.path() + "/release";
    startLinkBox(release);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QProcess> relay(helper({":TALLYTABPORT:http://rapidshare.com/files/4/d.zip"}));
    ASSERT_TRUE(relay->waitForStarted(60000));
    QElapsedTimer clock;
    clock.start();
    while (received().isEmpty() && relay->state() == QProcess::Running && clock.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_EQ(received().join('|').toStdString(), ":TALLYTABPORT:http://rapidshare.com/files/4/d.zip");
    ASSERT_EQ(relay->state(), QProcess::Running) << "the relay did not wait for the link box";

    QFile maps(QStringLiteral("/proc/%1/maps").arg(relay->processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QFile(release).open(QIODevice::WriteOnly);
    EXPECT_TRUE(mapped.contains("/libhaulwise_platform.so")) << "the maps were not read in time";
    EXPECT_TRUE(mapped.contains("/libQt6Core.so"));
    for (const char* library : {"/libQt6Widgets.so", "/libQt6Gui.so", "/libQt6DBus.so", "/libhaulwise_platform_desktop.so"})
        EXPECT_FALSE(mapped.contains(library)) << library << " is mapped";
    ASSERT_TRUE(relay->waitForFinished(60000));
    EXPECT_EQ(relay->exitCode(), 0);
}

// Someone at the screen: an integration command, or a relay that can not
// deliver its link, loads the desktop library and waits on a real message box.
TEST_F(RelayTest, MessagesAreRealMessageBoxesWhereThereIsAScreen)
{
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ProgramFiles", tmp.path() + "/no-browsers-here");
    // No App Path: the relay has nothing to start.
    for (const char* command : {"install", "http://rapidshare.com/files/9/x.zip"}) {
        SCOPED_TRACE(command);
        std::unique_ptr<QProcess> p(helper({QString::fromLatin1(command)}));
        ASSERT_TRUE(p->waitForStarted(60000));
        QByteArray mapped;
        QElapsedTimer clock;
        clock.start();
        while (p->state() == QProcess::Running && !mapped.contains("/libQt6Widgets.so") && clock.elapsed() < 60000) {
            QThread::msleep(20);
            QFile maps(QStringLiteral("/proc/%1/maps").arg(p->processId()));
            if (maps.open(QIODevice::ReadOnly))
                mapped = maps.readAll();
        }
        EXPECT_TRUE(mapped.contains("/libhaulwise_platform_desktop.so"));
        EXPECT_TRUE(mapped.contains("/libQt6Widgets.so"));
        // The first box waits for an answer.
        EXPECT_FALSE(p->waitForFinished(500));
        EXPECT_EQ(p->state(), QProcess::Running);
        p->kill();
        p->waitForFinished();
    }
}

// Unattended runs of the integration commands (HAULWISE_MSGBOX_LOG), with a
// screen there: each message box goes to the log answered with its first
// button, the open-file dialog counts as cancelled, and the command ends.
TEST_F(RelayTest, IntegrationCommandsRunUnattendedWithTheMessageBoxLog)
{
    const QString log = tmp.path() + "/msgbox.log";
    env.insert("HAULWISE_MSGBOX_LOG", log);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ProgramFiles", tmp.path() + "/no-browsers-here");
    const QString title = QString(AppTexts::Title);
    const struct
    {
        const char* command;
        QStringList boxes; // title, buttons, prompt
    } cases[] = {
        {"install",
         {"HaulwiseDownloadManager Installer\t48\tTo avoid connection errors, Please add HaulwiseDownloadManager "
          "to your Firewall trusted list.",
          title + "\t48\tIE integration will be activated next time you start your browser."}},
        // Both browsers flagged on but missing: the user is asked to locate each.
        {"updateintegeration",
         {"Haulwise Download Manager integeration\t49\tCan not find FireFox.exe,\\nPlease locate it",
          "Haulwise Download Manager integeration\t49\tCan not find Flock.exe,\\nPlease locate it"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        QFile::remove(log);
        for (const char* flag : {"FireFox", "Flock"})
            CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, flag, "true");
        std::unique_ptr<QProcess> p(helper({QString::fromLatin1(c.command)}));
        const bool ended = p->waitForFinished(30000);
        if (!ended) {
            p->kill();
            p->waitForFinished();
        }
        ASSERT_TRUE(ended) << "waits on a message box";
        EXPECT_EQ(p->exitCode(), 0);
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "no message box was logged";
        EXPECT_EQ(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts).join('\n').toStdString(),
                  c.boxes.join('\n').toStdString());
        // The located browser was not given: its flag is off.
        if (QLatin1String(c.command) == QLatin1String("updateintegeration")) {
            EXPECT_EQ(setting("FireFox"), QStringLiteral("false"));
        }
    }
}

} // namespace

// The Firefox extension in the real Firefox ESR: ticked, the helper program puts the extension
// and its native-messaging host's manifest in the user's folders; a right click on a link in a
// local page shows the extension's entry, and a click on it hands the link through the host to
// the running main program, or starts the main program with it. Unticked, both files go and a
// new Firefox shows no entry. Firefox is driven by drive.mjs (Node, over WebDriver BiDi).

#include "tests/mainwindow/AppProcess.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <csignal>
#include <iostream>
#include <sys/types.h>
#include <unistd.h>

namespace {

using apptest::AppSandbox;

const QString kFirefox = QStringLiteral("/usr/bin/firefox-esr");
const QString kAddon = QStringLiteral("linkcatcher@haulwise-download-manager");
const QString kEntry = QStringLiteral("Download With Haulwise Download Manager");
const QString kLink = QStringLiteral("http://rapidshare.com/files/4242/caught.zip");
const QString kLinkHost = QStringLiteral("rapidshare.com");

// The driver's report of one Firefox run, and Firefox's log.
struct FirefoxRun
{
    QJsonObject report;
    QString log;

    bool hasEntry(const QString& label) const
    {
        for (const QJsonValue& e : report.value(QStringLiteral("entries")).toArray()) {
            if (e.toObject().value(QStringLiteral("label")).toString() == label)
                return true;
        }
        return false;
    }
    // What Firefox asked of the dead proxy about the link's host: it must never fetch it.
    QStringList askedForLinkHost() const
    {
        QStringList asked;
        for (const QJsonValue& line : report.value(QStringLiteral("proxied")).toArray()) {
            if (line.toString().contains(kLinkHost, Qt::CaseInsensitive))
                asked << line.toString();
        }
        return asked;
    }
    QString describe() const
    {
        return QString::fromUtf8(QJsonDocument(report).toJson()) + QStringLiteral("\nFirefox log (end):\n") +
               log.right(4000);
    }
};

class RealFirefox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!QFileInfo(kFirefox).isExecutable())
            GTEST_SKIP() << "Firefox ESR is not installed (" << kFirefox.toStdString()
                         << "); scripts/install-deps.sh test installs Debian's firefox-esr";
        m_node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (m_node.isEmpty())
            GTEST_SKIP() << "node is not installed; scripts/install-deps.sh test installs it";
        if (!QFileInfo::exists(QStringLiteral(FIREFOX_DRIVER_DIR "/node_modules/ws/package.json")))
            GTEST_SKIP() << "the Node client of the Firefox driver is not installed in " FIREFOX_DRIVER_DIR
                            "/node_modules; scripts/install-deps.sh test runs npm ci there";

        // Caught links are added, not ignored; the other browsers stay out of the way.
        app.saveSetting(QStringLiteral("DoNothing"), QStringLiteral("0"));
        app.saveSetting(QStringLiteral("IE"), QStringLiteral("false"));
        app.saveSetting(QStringLiteral("Flock"), QStringLiteral("false"));

        QFile page(app.path(QStringLiteral("page.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Links</title></head>"
                                  "<body><p><a id=\"link\" href=\"%1\">caught.zip</a></p></body></html>")
                       .arg(kLink)
                       .toUtf8());
    }
    void TearDown() override
    {
        // A driver still running (a failed wait) takes its Firefox and what that started with it.
        for (auto& p : m_drivers) {
            if (p->state() != QProcess::NotRunning) {
                ::kill(-pid_t(p->processId()), SIGKILL);
                p->waitForFinished(10000);
            }
        }
        // A main program the helper started and the test did not end.
        const pid_t started = publishedProgram();
        if (started > 0 && QFileInfo(QStringLiteral("/proc/%1/exe").arg(started)).symLinkTarget() ==
                               QFileInfo(QStringLiteral(HAULWISE_APP)).canonicalFilePath())
            ::kill(started, SIGKILL);
    }

    // The process of the link box the sandbox's settings name, while it lives.
    pid_t publishedProgram() const
    {
        const win32::HWND box = app.setting(QStringLiteral("AppTextHandle")).toInt();
        win32::DWORD pid = 0;
        if (box > 0 && win32::IsWindow(box))
            win32::GetWindowThreadProcessId(box, &pid);
        return pid_t(pid);
    }

    // Everything below runs in the sandbox's home, and the helper finds Firefox where Debian puts it.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = app.environment();
        for (const char* name : {"ProgramFiles", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                 "MOZ_LEGACY_HOME"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

    // The options' step: "FireFox" stored, then the helper with "updateintegeration".
    void integrate(bool firefox)
    {
        app.saveSetting(QStringLiteral("FireFox"), QLatin1String(firefox ? "true" : "false"));
        QProcess helper;
        helper.setProcessEnvironment(environment());
        helper.setProcessChannelMode(QProcess::ForwardedChannels);
        helper.start(QStringLiteral(HELPER_PROGRAM), {QStringLiteral("updateintegeration")});
        ASSERT_TRUE(helper.waitForFinished(60000));
        ASSERT_EQ(helper.exitCode(), 0);
        // Firefox was found: nothing asked where it is, and the tick stays.
        EXPECT_EQ(app.read(app.msgBoxLog()), QByteArray());
        EXPECT_EQ(app.setting(QStringLiteral("FireFox")), QLatin1String(firefox ? "true" : "false"));
    }
    QString extensionFile() const
    {
        return app.path(QStringLiteral("home/.mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/")) + kAddon +
               QStringLiteral(".xpi");
    }
    QString hostManifest() const
    {
        return app.path(QStringLiteral("home/.mozilla/native-messaging-hosts/haulwise_helper.json"));
    }

    // Firefox on a fresh profile: a right click on the page's link, and in "click" mode a click
    // on the extension's entry.
    FirefoxRun runFirefox(const QString& mode)
    {
        const QString profile = app.path(QStringLiteral("profile-%1").arg(++m_runs));
        auto driver = std::make_unique<QProcess>();
        driver->setProcessEnvironment(environment());
        // Its own process group, so that a failed test can end Firefox and its children with it.
        driver->setChildProcessModifier([] { ::setpgid(0, 0); });
        driver->setProcessChannelMode(QProcess::SeparateChannels);
        driver->start(m_node, {QStringLiteral(FIREFOX_DRIVER_DIR "/drive.mjs"), QStringLiteral("--firefox"), kFirefox,
                               QStringLiteral("--profile"), profile, QStringLiteral("--page"),
                               app.path(QStringLiteral("page.html")), QStringLiteral("--link"), QStringLiteral("#link"),
                               QStringLiteral("--addon"), kAddon, QStringLiteral("--entry"), kEntry,
                               QStringLiteral("--mode"), mode, QStringLiteral("--timeout"), QStringLiteral("60")});
        QProcess& p = *m_drivers.emplace_back(std::move(driver));
        FirefoxRun run;
        const bool ended = p.waitForFinished(120000);
        run.report = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        run.log = QString::fromUtf8(app.read(profile + QStringLiteral("-firefox.log"))) +
                  QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(ended) << "the Firefox driver did not end";
        EXPECT_FALSE(run.report.contains(QStringLiteral("error"))) << run.describe().toStdString();
        std::cout << "Firefox: " << run.report.value(QStringLiteral("firefox")).toString().toStdString() << '\n';
        RecordProperty("firefox", run.report.value(QStringLiteral("firefox")).toString().toStdString());
        return run;
    }

    // The add-on came from the user's extension folder, its entry was shown and clicked, and the
    // host answered without an error.
    void expectClickedThroughHost(const FirefoxRun& run)
    {
        const QJsonObject addon = run.report.value(QStringLiteral("addon")).toObject();
        EXPECT_TRUE(addon.value(QStringLiteral("active")).toBool()) << run.describe().toStdString();
        EXPECT_EQ(addon.value(QStringLiteral("scope")).toInt(), 2) << "not from ~/.mozilla/extensions";
        EXPECT_EQ(run.report.value(QStringLiteral("link")).toString(), kLink);
        ASSERT_TRUE(run.hasEntry(kEntry)) << run.describe().toStdString();
        ASSERT_TRUE(run.report.value(QStringLiteral("clicked")).toBool()) << run.describe().toStdString();
        const QJsonObject answer = run.report.value(QStringLiteral("hostAnswer")).toObject();
        ASSERT_TRUE(answer.contains(QStringLiteral("answer"))) << run.describe().toStdString();
        EXPECT_TRUE(answer.value(QStringLiteral("answer")).toObject().value(QStringLiteral("ok")).toBool())
            << run.describe().toStdString();
        EXPECT_EQ(run.askedForLinkHost(), QStringList());
    }

    int savedCount() const
    {
        return QString::fromLatin1(app.read(app.savedList())).count(kLink + QStringLiteral("\r\n"));
    }

    AppSandbox app;
    QString m_node;
    int m_runs = 0;
    std::vector<std::unique_ptr<QProcess>> m_drivers;
};

TEST_F(RealFirefox, AClickedLinkReachesTheRunningProgram)
{
    integrate(true);
    ASSERT_TRUE(QFileInfo(extensionFile()).isFile());
    ASSERT_TRUE(QFileInfo(hostManifest()).isFile());

    std::unique_ptr<QProcess> running = app.start();
    ASSERT_GT(app.waitForLinkBox(), 0);

    const FirefoxRun run = runFirefox(QStringLiteral("click"));
    expectClickedThroughHost(run);

    ASSERT_TRUE(AppSandbox::closeRunningCopy(*running));
    EXPECT_EQ(savedCount(), 1);
}

TEST_F(RealFirefox, WithoutARunningProgramTheClickStartsItWithTheLink)
{
    app.saveSetting(QStringLiteral("App Path"), QStringLiteral(HAULWISE_APP));
    integrate(true);

    const FirefoxRun run = runFirefox(QStringLiteral("click"));
    expectClickedThroughHost(run);

    // The program the click started publishes its link box; it saves the list when asked to end.
    const win32::HWND box = app.waitForLinkBox();
    ASSERT_GT(box, 0) << run.describe().toStdString();
    const pid_t started = publishedProgram();
    ASSERT_GT(started, 0);
    ASSERT_EQ(::kill(started, SIGTERM), 0);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !win32::IsWindow(box); }, 60000));
    ASSERT_TRUE(testsupport::waitUntil([&] { return savedCount() == 1; }, 60000));
}

TEST_F(RealFirefox, UntickedBothFilesGoAndANewFirefoxHasNoEntry)
{
    integrate(true);
    ASSERT_TRUE(QFileInfo(extensionFile()).isFile());
    ASSERT_TRUE(QFileInfo(hostManifest()).isFile());

    integrate(false);
    EXPECT_FALSE(QFileInfo::exists(extensionFile()));
    EXPECT_FALSE(QFileInfo::exists(hostManifest()));

    const FirefoxRun run = runFirefox(QStringLiteral("look"));
    EXPECT_TRUE(run.report.value(QStringLiteral("addon")).isNull()) << run.describe().toStdString();
    // The menu that opened is the link's own, without the entry.
    EXPECT_TRUE(run.hasEntry(QStringLiteral("Copy Link"))) << run.describe().toStdString();
    EXPECT_FALSE(run.hasEntry(kEntry)) << run.describe().toStdString();
}

} // namespace

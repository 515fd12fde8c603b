// Where the programs live, run as a user meets them on a virtual screen: the
// build's program folder and an install under a prefix. The options' OK starts
// the helper beside the main program, whose browser entries then follow the
// ticks; the settings and the autostart entry name the real executables,
// wherever the data folder is; the install's launcher starts a program that
// loads, opens and saves everything from its own places.

#include "tests/mainwindow/AppProcess.h"
#include "tests/mainwindow/DesktopSession.h"
#include "tests/support/PrintQString.h"

#include "helper/ModMain.h"
#include "mainwindow/frmOptions.h"
#include "platform/forms/Controls.h"
#include "platform/shell/XdgAutostart.h"
#include "traycontrol/TrayIconIds.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>
#include <QStandardPaths>

#include <sys/stat.h>

namespace apptest {
namespace {

using desktoptest::DesktopSession;
using desktoptest::pause;

const QString kMainWindow = QStringLiteral("^Haulwise Download Manager$");
const QString kMenuExt =
    QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Download With Haulwise Download Manager");
const QString kBhoClass = QStringLiteral(
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects\\{D5B72AED-E54A-11D6-B1B2-444553540000}");
const QString kFirefox = QStringLiteral("SOFTWARE\\Mozilla\\Firefox\\Extensions");
const QString kExtension = QString::fromLatin1(ModMain::ExtensionId);

QString canonical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The settings store of a sandbox, read from outside the programs.
class Store
{
public:
    explicit Store(const AppSandbox& app) : m_db(app.registryFile()) {}
    QString value(win32::HKEY root, const QString& key, const QString& name) const
    {
        return CRegister().REGGetSetting(root, key, name, QStringLiteral("<none>"));
    }
    bool keyExists(win32::HKEY root, const QString& key) const { return registry::keyExists(root, key); }
    // The library the tray control's class is registered with.
    QString trayLibrary() const
    {
        const QString clsid = value(win32::HKEY_CLASSES_ROOT, QString::fromLatin1(TrayIconIds::ProgId) + "\\CLSID", "*");
        return value(win32::HKEY_CLASSES_ROOT, "CLSID\\" + clsid + "\\InprocServer32", "*");
    }

private:
    registry::ScopedDatabase m_db;
};

// The three browsers' entries as the helper leaves them.
struct Entries
{
    bool ie = false;
    bool firefox = false; // its value and both of its files under ~/.mozilla
    bool flock = false;
    bool firefoxInPart = false; // some of those three, not all
    bool operator==(const Entries&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Entries& e)
{
    return out << "IE " << e.ie << ", FireFox " << e.firefox << (e.firefoxInPart ? " (in part)" : "") << ", Flock "
               << e.flock;
}

// A private desktop with a sandboxed program on it, and browsers for the helper to find.
class PlacesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString why;
        if (!desk.start(&why))
            GTEST_SKIP() << "no desktop: " << why.toStdString();
        app.showOn(desk.display);
        app.setEnv(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
        app.setEnv(QStringLiteral("XDG_CONFIG_HOME"), app.path(QStringLiteral("config")));
        app.setEnv(QStringLiteral("ProgramFiles"), programFiles());
        for (const char* browser : {"Mozilla FireFox/firefox", "Flock/flock"}) {
            const QString file = programFiles() + u'/' + QLatin1String(browser);
            QDir().mkpath(QFileInfo(file).absolutePath());
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        QDir().mkpath(programFiles() + QStringLiteral("/Flock/extensions"));
    }

    QString programFiles() const { return app.path(QStringLiteral("programs")); }
    QString flockTarget() const { return programFiles() + QStringLiteral("/Flock/extensions/") + kExtension; }
    QString autostartFile() const { return app.path(QStringLiteral("config/autostart/HaulwiseDownloadManager.desktop")); }

    Entries entries(const QString& programFolder) const
    {
        const Store store(app);
        Entries e;
        e.ie = store.value(win32::HKEY_CURRENT_USER, kMenuExt, QStringLiteral("*"))
                   == programFolder + QStringLiteral("/IE Integeration/IEExt.htm")
               && store.keyExists(win32::HKEY_LOCAL_MACHINE, kBhoClass);
        const QString mozilla = app.path(QStringLiteral("home/.mozilla"));
        const bool value = store.value(win32::HKEY_LOCAL_MACHINE, kFirefox, kExtension)
                           == programFolder + QStringLiteral("/Mozz Integration");
        const bool extension = QFileInfo(mozilla + QStringLiteral("/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}/")
                                         + kExtension + QStringLiteral(".xpi"))
                                   .isFile();
        const bool manifest =
            QJsonDocument::fromJson(app.read(mozilla + QStringLiteral("/native-messaging-hosts/haulwise_helper.json")))
                .object()
                .value(QStringLiteral("path"))
                .toString()
            == programFolder + QStringLiteral("/HaulwiseDownloadManagerHost");
        e.firefox = value && extension && manifest;
        e.firefoxInPart = !e.firefox && (value || extension || manifest);
        e.flock = QFileInfo(flockTarget() + QStringLiteral("/manifest.json")).isFile();
        return e;
    }

    // Opens the options from the main window, clicks the labels of the boxes
    // named (each click turns its box over) and presses Ok.
    void applyOptions(const QString& window, const QStringList& labels)
    {
        desk.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        desk.clickAt(window, 624, 18);
        const QString options = desk.waitForWindow(QStringLiteral("^Options$"));
        ASSERT_FALSE(options.isEmpty()) << "the options never showed";
        // Where each box's label is in the dialog.
        const QHash<QString, QPoint> at = {{QStringLiteral("Start"), {108, 46}},
                                           {QStringLiteral("IE"), {108, 132}},
                                           {QStringLiteral("FireFox"), {108, 156}},
                                           {QStringLiteral("Flock"), {108, 180}}};
        for (const QString& label : labels)
            desk.clickAt(options, at[label].x(), at[label].y());
        desk.clickAt(options, 280, 331); // Ok
        ASSERT_TRUE(desk.waitForWindowGone(QStringLiteral("^Options$"))) << "Ok did not close the options";
    }

    // Waits for the helper the options started to leave the entries as wanted.
    void expectEntries(const QString& programFolder, const Entries& wanted, const char* when)
    {
        Entries seen;
        const bool reached = testsupport::waitUntil(
            [&] {
                seen = entries(programFolder);
                return seen == wanted;
            },
            30000);
        EXPECT_TRUE(reached) << when << ": wanted " << wanted << ", the helper left " << seen;
    }

    DesktopSession desk;
    AppSandbox app;
};

// The build's program folder, with the data folder moved: the options reach
// the helper beside the program, every entry follows the ticks, and the
// autostart entry and the stored paths name the executables of build/bin.
TEST_F(PlacesTest, OptionsOkRunsTheHelperBesideTheProgramAndItsEntriesFollowTheTicks)
{
    const QString program = canonical(QStringLiteral(HAULWISE_APP));
    const QString folder = QFileInfo(program).absolutePath();
    ASSERT_EQ(QFileInfo(folder).fileName(), QStringLiteral("bin"));
    std::unique_ptr<QProcess> running = app.start();
    const QString window = desk.waitForWindow(kMainWindow, 60000);
    ASSERT_FALSE(window.isEmpty()) << "the window never showed";
    EXPECT_EQ(app.setting(QStringLiteral("App Path")), program);

    const QString runCommand = shell::QuoteExecArgument(program) + QStringLiteral(" /minimize");
    struct Round
    {
        const char* what;
        QStringList labels; // turned over in this round
        Entries wanted;
        bool autostart;
    };
    const Round rounds[] = {
        {"everything ticked", {"Start", "IE", "FireFox", "Flock"}, {true, true, true}, true},
        {"IE and Flock unticked", {"IE", "Flock"}, {false, true, false}, true},
        {"all unticked", {"Start", "FireFox"}, {false, false, false}, false},
        {"IE ticked again", {"IE"}, {true, false, false}, false},
    };
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(applyOptions(window, r.labels));
        expectEntries(folder, r.wanted, r.what);
        EXPECT_EQ(app.setting(QStringLiteral("Helper Path")), folder + QStringLiteral("/HaulwiseDownloadManagerHelper"));
        const QString runValue =
            Store(app).value(win32::HKEY_LOCAL_MACHINE, frmOptions::RunKey(), frmOptions::RunValueName());
        const QString entry = QString::fromUtf8(app.read(autostartFile()));
        if (r.autostart) {
            EXPECT_EQ(runValue, runCommand);
            EXPECT_TRUE(entry.contains(QStringLiteral("\nExec=") + runCommand + u'\n')) << entry.toStdString();
        } else {
            EXPECT_EQ(runValue, QStringLiteral("<none>"));
            EXPECT_FALSE(QFileInfo::exists(autostartFile()));
        }
    }
    ASSERT_TRUE(AppSandbox::closeRunningCopy(*running));
}

// The desktop entry's text value of a key ("" when missing).
QString desktopValue(const QString& text, const QString& key)
{
    for (const QString& line : text.split(u'\n')) {
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    }
    return {};
}

// The libraries of this project a process has mapped.
QStringList projectLibraries(qint64 pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QStringList out;
    if (!maps.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        if (line.contains('/') && (path.contains(QStringLiteral("haulwise")) || path.endsWith(QStringLiteral("/Glimtray.so")))
            && !out.contains(path))
            out << path;
    }
    return out;
}

// cmake --install into a fresh prefix: the program folder, the launcher and
// the icon; the launcher's program runs from there on its own, with its list
// in the user's data folder.
TEST_F(PlacesTest, AnInstallUnderAPrefixRunsFromThereAndKeepsTheListInTheDataFolder)
{
    const QString prefix = app.path(QStringLiteral("prefix with blank"));
    {
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(HAULWISE_CMAKE),
                      {QStringLiteral("--install"), QStringLiteral(HAULWISE_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        ASSERT_TRUE(install.waitForFinished(120000));
        ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    }

    // The launcher names the installed program, which lies with everything it
    // starts, loads and opens in one folder.
    const QString launcher = prefix + QStringLiteral("/share/applications/HaulwiseDownloadManager.desktop");
    const QString entry = QString::fromUtf8(app.read(launcher));
    ASSERT_FALSE(entry.isEmpty()) << "no launcher in " << launcher.toStdString();
    const QString entryProgram = prefix + QStringLiteral("/bin/HaulwiseDownloadManager");
    EXPECT_EQ(desktopValue(entry, QStringLiteral("Exec")), shell::QuoteExecArgument(entryProgram));
    EXPECT_EQ(desktopValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
    EXPECT_EQ(desktopValue(entry, QStringLiteral("Name")), QStringLiteral("Haulwise Download Manager"));
    const QString iconName = desktopValue(entry, QStringLiteral("Icon"));
    const QString program = canonical(entryProgram);
    ASSERT_FALSE(program.isEmpty()) << entryProgram.toStdString() << " is not there";
    const QString folder = QFileInfo(program).absolutePath();
    EXPECT_TRUE(folder.startsWith(canonical(prefix) + u'/')) << folder.toStdString();
    for (const char* file : {"HaulwiseDownloadManager", "HaulwiseDownloadManagerHelper", "HaulwiseDownloadManagerHost",
                             "linkcatcher@haulwise-download-manager.xpi", "Glimtray.so",
                             "libHaulwiseDownloaderBHO.so", "libhaulwise_platform.so", "libhaulwise_platform_desktop.so",
                             "Help.html", "IE Integeration/IEExt.htm", "Mozz Integration/manifest.json"})
        EXPECT_TRUE(QFileInfo(folder + u'/' + QLatin1String(file)).isFile()) << file << " is not beside the program";
    if (const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        !validator.isEmpty()) {
        QProcess validate;
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {launcher});
        ASSERT_TRUE(validate.waitForFinished(30000));
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    }

    // The program's icon in the theme, at the sizes a menu asks for, each a
    // square picture of that size.
    ASSERT_FALSE(iconName.isEmpty());
    for (int side : {16, 32, 48, 256}) {
        const QImage icon(QStringLiteral("%1/share/icons/hicolor/%2x%2/apps/%3.png").arg(prefix).arg(side).arg(iconName));
        EXPECT_EQ(icon.size(), QSize(side, side)) << "no " << side << " pixel icon";
        EXPECT_EQ(icon.pixelColor(side / 2, side / 10), forms::Skin::accent()) << "not the program's icon";
    }

    // The launcher's program, with the data folder where the user's data goes.
    const QString bin = app.path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString opened = app.path(QStringLiteral("opened.txt"));
    {
        // The desktop's opener, as a stand-in that notes what it was asked to open.
        QFile opener(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n").arg(opened).toLocal8Bit());
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    app.setEnv(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
    auto start = [&](const QStringList& args) {
        QProcessEnvironment env = app.environment();
        env.remove(QStringLiteral("HAULWISE_DATA_DIR"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        p->start(entryProgram, args);
        return p;
    };
    std::unique_ptr<QProcess> running = start({});
    const QString window = desk.waitForWindow(kMainWindow, 60000);
    ASSERT_FALSE(window.isEmpty()) << "the installed program's window never showed";
    EXPECT_EQ(app.setting(QStringLiteral("App Path")), program);
    EXPECT_EQ(Store(app).trayLibrary(), folder + QStringLiteral("/Glimtray.so")) << "the tray library beside it";
    for (const QString& library : projectLibraries(running->processId()))
        EXPECT_TRUE(library.startsWith(folder + u'/')) << library.toStdString() << " loaded from outside the install";

    // Its help button opens the page beside it.
    desk.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    desk.clickAt(window, 594, 18);
    QString page;
    EXPECT_TRUE(testsupport::waitUntil(
        [&] {
            page = QString::fromLocal8Bit(app.read(opened));
            return !page.isEmpty();
        },
        20000))
        << "the help button opened nothing";
    EXPECT_EQ(page, folder + QStringLiteral("/Help.html"));

    // The options reach the installed helper, whose Firefox host manifest names the installed host.
    ASSERT_NO_FATAL_FAILURE(applyOptions(window, {QStringLiteral("IE"), QStringLiteral("FireFox"), QStringLiteral("Flock")}));
    expectEntries(folder, {true, true, true}, "everything ticked");
    EXPECT_EQ(app.setting(QStringLiteral("Helper Path")), folder + QStringLiteral("/HaulwiseDownloadManagerHelper"));

    // A link handed over by a later start is saved in ~/.local/share/haulwise.
    std::unique_ptr<QProcess> second = start({rapidLink(41)});
    ASSERT_TRUE(AppSandbox::waitForExit(*second));
    EXPECT_EQ(second->exitCode(), 0);
    ASSERT_TRUE(AppSandbox::closeRunningCopy(*running));
    const QString data = app.path(QStringLiteral("home/.local/share/haulwise"));
    EXPECT_TRUE(app.read(data + QStringLiteral("/LinkList.tp")).contains(rapidLink(41).toLocal8Bit()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(data).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Nothing of the user's in the program folder.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        EXPECT_FALSE(file.endsWith(QStringLiteral(".tp")) || file.contains(QStringLiteral(".lock"))
                     || file.endsWith(QStringLiteral("CAP.gif")))
            << file.toStdString();
    }
}

} // namespace
} // namespace apptest

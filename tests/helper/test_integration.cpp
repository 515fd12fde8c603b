/*
 * Runs the install, uninstall and updateintegeration commands of ModMain in-process, against a
 * registry database in a temporary folder, a temporary ProgramFiles and HOME, scripted message
 * boxes and a scripted open-file dialog. Each test plants browser program files and settings,
 * calls ModMain::Main or one of the Integrate functions directly, and then checks the prompts
 * shown, the registry keys and values, the settings flags and the files placed for the browsers.
 * TearDown undoes the environment changes, and the scripted dialog puts the previous backend back
 * when it is destroyed. The last test covers modFirefox's search for the program folder and its
 * check of program names.
 */
#include "common/CRegister.h"
#include "helper/ModMain.h"
#include "helper/modFirefox.h"
#include "platform/shell/OpenFileDialog.h"
#include "tests/support/ScopedDatabase.h"
#include "tests/support/ScriptedMsgBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using win32::HKEY_CURRENT_USER;
using win32::HKEY_LOCAL_MACHINE;

namespace {

// Read under HKEY_LOCAL_MACHINE; the flags "IE", "FireFox" and "Flock" and the "Helper Path" value
// live under this key.
const QString kSettings = QStringLiteral("\\Software\\HaulwiseDownloadManager\\");
const QString kMenuExt =
    QStringLiteral("Software\\Microsoft\\Internet Explorer\\MenuExt\\Download With Haulwise Download Manager");
const QString kBho = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects");
// Install creates this key and uninstall removes it, while its parent kBho must survive.
const QString kBhoClass = kBho + QStringLiteral("\\{D5B72AED-E54A-11D6-B1B2-444553540000}");
const QString kFirefox = QStringLiteral("SOFTWARE\\Mozilla\\Firefox\\Extensions");
const QString kId = QString::fromLatin1(ModMain::ExtensionId);

// Install shows these prompts in order: this firewall note first, then one line for each browser
// it integrates.
const QString kFirewall = QStringLiteral(
    "To avoid connection errors, Please add HaulwiseDownloadManager to your Firewall trusted list.");
const QString kIeOn = QStringLiteral("IE integration will be activated next time you start your browser.");
const QString kFirefoxOn = QStringLiteral("FireFox integration will be activated next time you start your browser.");
const QString kFlockOn = QStringLiteral("Flock integration will be activated next time you start your browser.");

// Answers the open-file dialog from a queue and keeps what it was asked.
class ScriptedOpenFile : public shell::OpenFileBackend
{
public:
    // Becomes the open-file backend on construction and keeps the one it replaced, which the
    // destructor puts back.
    ScriptedOpenFile() : m_previous(shell::setOpenFileBackend(this)) {}
    ~ScriptedOpenFile() override { shell::setOpenFileBackend(m_previous); }
    QString openFile(const shell::OpenFileRequest& request) override
    {
        requests << request;
        // Each call records the request and pops the next queued answer; an empty queue answers
        // with an empty string, which acts as a dialog that was closed.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    QStringList answers;
    QList<shell::OpenFileRequest> requests;

private:
    shell::OpenFileBackend* m_previous;
};

class IntegrationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        db = std::make_unique<registry::ScopedDatabase>(tmp.path() + "/registry.sqlite");
        programFiles = tmp.path() + "/ProgramFiles";
        QDir().mkpath(programFiles);
        // Browser detection looks under this folder; TearDown unsets the variable again.
        qputenv("ProgramFiles", QFile::encodeName(programFiles));
        // Firefox's files go to the home folder.
        home = tmp.path() + "/home";
        QDir().mkpath(home);
        // HOME is saved so that TearDown can restore it.
        savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home));
    }
    void TearDown() override
    {
        qunsetenv("ProgramFiles");
        qputenv("HOME", savedHome);
    }

    void addBrowser(const QString& relative)
    {
        // The file is created empty; only its name and location matter for detection.
        const QString file = programFiles + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }

    QString setting(const char* name) const
    {
        return reg.REGGetSetting(HKEY_LOCAL_MACHINE, kSettings, QLatin1String(name), QStringLiteral("<none>"));
    }
    bool keyExists(win32::HKEY root, const QString& key) const { return registry::keyExists(root, key); }
    win32::DWORD dword(win32::HKEY root, const QString& key, const char* name) const
    {
        win32::HKEY h = 0;
        // Returns 0xFFFFFFFF when the key cannot be opened, when the query fails, or when the
        // value is not a REG_DWORD; size is 4 because a DWORD is four bytes.
        if (win32::RegOpenKeyExA(root, key.toLocal8Bit().constData(), 0, win32::KEY_READ, &h) != 0)
            return 0xFFFFFFFF;
        win32::DWORD type = 0, value = 0, size = 4;
        const auto rc = win32::RegQueryValueExA(h, name, nullptr, &type, reinterpret_cast<win32::BYTE*>(&value), &size);
        win32::RegCloseKey(h);
        return rc == 0 && type == win32::REG_DWORD ? value : 0xFFFFFFFF;
    }
    QStringList prompts() const
    {
        QStringList out;
        for (const auto& box : boxes.shown())
            out << box.prompt;
        return out;
    }
    // Install copies the extension into this folder, named after the extension identifier, when
    // Flock/extensions exists under ProgramFiles.
    QString flockTarget() const { return programFiles + "/Flock/extensions/" + kId; }

    QTemporaryDir tmp;
    std::unique_ptr<registry::ScopedDatabase> db;
    QString programFiles;
    QString home;
    QByteArray savedHome;
    CRegister reg;
    forms::ScriptedMsgBox boxes;
    ScriptedOpenFile dialog;
};

TEST_F(IntegrationTest, InstallWithoutBrowsersSetsUpOnlyTheBrowserHelper)
{
    EXPECT_EQ(ModMain::Main("install"), 0);
    // With no browser files present only the IE part is set up: two prompts, the IE flag true, the
    // other flags false, and no dialog asked.
    EXPECT_EQ(prompts(), QStringList({kFirewall, kIeOn}));
    EXPECT_EQ(boxes.shown()[0].title, "HaulwiseDownloadManager Installer");
    EXPECT_EQ(reg.REGGetSetting(HKEY_CURRENT_USER, kMenuExt, "*", ""),
              ModMain::HelperFolder() + "/IE Integeration/IEExt.htm");
    EXPECT_EQ(dword(HKEY_CURRENT_USER, kMenuExt, "Contexts"), 51u);
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, kBhoClass));
    EXPECT_EQ(setting("IE"), "true");
    EXPECT_EQ(setting("FireFox"), "false");
    EXPECT_EQ(setting("Flock"), "false");
    EXPECT_TRUE(dialog.requests.isEmpty());
    // The running program's own path is recorded as Helper Path.
    EXPECT_EQ(setting("Helper Path"), QCoreApplication::applicationFilePath());
}

TEST_F(IntegrationTest, InstallUninstallAndUpdateWithBothBrowsers)
{
    addBrowser("Mozilla FireFox/firefox");
    addBrowser("Flock/flock");
    // Flock's extensions folder must already exist for the copy to land in flockTarget.
    QDir().mkpath(programFiles + "/Flock/extensions");
    ASSERT_EQ(ModMain::Main("install"), 0);
    EXPECT_EQ(prompts(), QStringList({kFirewall, kIeOn, kFirefoxOn, kFlockOn}));
    EXPECT_EQ(reg.REGGetSetting(HKEY_LOCAL_MACHINE, kFirefox, kId, ""), ModMain::HelperFolder() + "/Mozz Integration");
    EXPECT_TRUE(QFileInfo(modFirefox::ExtensionFile()).isFile());
    EXPECT_TRUE(QFileInfo(modFirefox::HostManifestFile()).isFile());
    EXPECT_TRUE(QFileInfo(flockTarget() + "/manifest.json").isFile());
    for (const char* flag : {"IE", "FireFox", "Flock"})
        EXPECT_EQ(setting(flag), "true") << flag;

    // The shipped extension carries the identifier the registry names.
    QFile manifest(flockTarget() + "/manifest.json");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    EXPECT_TRUE(manifest.readAll().contains(kId.toUtf8()));

    // Clearing the boxes first means only uninstall's own prompts could be counted, and there must
    // be none.
    boxes.clear();
    ASSERT_EQ(ModMain::Main("uninstall"), 0);
    EXPECT_TRUE(prompts().isEmpty());
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, kMenuExt));
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kBhoClass));
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, kBho)) << "the Browser Helper Objects key itself stays";
    EXPECT_EQ(reg.REGGetSetting(HKEY_LOCAL_MACHINE, kFirefox, kId, "<gone>"), "<gone>");
    EXPECT_FALSE(QFileInfo::exists(modFirefox::ExtensionFile()));
    EXPECT_FALSE(QFileInfo::exists(modFirefox::HostManifestFile()));
    EXPECT_FALSE(QFileInfo::exists(flockTarget()));
    for (const char* flag : {"IE", "FireFox", "Flock"})
        EXPECT_EQ(setting(flag), "true") << "uninstall leaves the flags: " << flag;

    // Update puts back what the flags say, silently; a flag switched off stays off.
    reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "Flock", "FALSE");
    ASSERT_EQ(ModMain::Main("updateintegeration"), 0);
    EXPECT_TRUE(prompts().isEmpty());
    EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, kBhoClass));
    EXPECT_FALSE(reg.REGGetSetting(HKEY_LOCAL_MACHINE, kFirefox, kId, "").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(flockTarget()));
    EXPECT_EQ(setting("Flock"), "false");
}

TEST_F(IntegrationTest, UpdateAsksForAMissingBrowserAndChecksTheAnswer)
{
    const QString elsewhere = tmp.path() + "/elsewhere";
    QDir().mkpath(elsewhere + "/extensions");
    QFile(elsewhere + "/flock").open(QIODevice::WriteOnly);
    QFile(elsewhere + "/notabrowser").open(QIODevice::WriteOnly);
    QFile(elsewhere + "/Firefox-ESR").open(QIODevice::WriteOnly);
    // "0" keeps IE out, so the update asks only about FireFox and Flock.
    reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "IE", "0");

    struct Case
    {
        const char* name;
        QList<int> answers;      // message-box answers
        QStringList files;       // open-file answers
        QString firefoxFlag, flockFlag;
        bool flockCopied;
    };
    // Message-box answers are consumed in the order the boxes appear, with the FireFox question
    // first, and open-file answers go to the dialogs in order. In the fourth row "Firefox-ESR" is
    // accepted because the name check ignores letter case, and flockCopied stays true only because
    // the third row's copy is still there.
    const QList<Case> cases = {
        {"both cancelled at the question", {forms::vbCancel, forms::vbCancel}, {}, "false", "false", false},
        {"dialog closed, then a wrong file", {forms::vbOK, forms::vbOK, forms::vbOK}, {"", elsewhere + "/notabrowser"},
         "false", "false", false},
        {"Flock located elsewhere", {forms::vbCancel, forms::vbOK}, {elsewhere + "/flock"}, "false", "true", true},
        // Flock's copy of the row before stays.
        {"Firefox located under its Debian name", {forms::vbOK, forms::vbCancel}, {elsewhere + "/Firefox-ESR"}, "true",
         "false", true},
    };
    QStringList shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both flags are reset to true before every row, so each row starts from the same request.
        reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "FireFox", "true");
        reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "Flock", "true");
        boxes.clear();
        for (int a : c.answers)
            boxes.queueAnswer(a);
        dialog.answers = c.files;
        EXPECT_EQ(ModMain::Main("updateintegeration"), 0);
        EXPECT_EQ(setting("FireFox"), c.firefoxFlag);
        EXPECT_EQ(setting("Flock"), c.flockFlag);
        EXPECT_EQ(QFileInfo(elsewhere + "/extensions/" + kId + "/manifest.json").isFile(), c.flockCopied);
        // The host manifest exists exactly when the FireFox flag ended true; only the last row
        // does this, since HOME carries over between rows.
        EXPECT_EQ(QFileInfo(modFirefox::HostManifestFile()).isFile(), c.firefoxFlag == "true");
        ASSERT_GE(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown()[0].prompt, "Can not find FireFox.exe,\r\nPlease locate it");
        EXPECT_EQ(boxes.shown()[0].title, "Haulwise Download Manager integeration");
        shown << prompts();
    }
    EXPECT_TRUE(shown.contains("Invalid Application...\r\n Flock Integeration Faild...")) << shown.join('|').toStdString();
    // No dialog opens in the first row, two open in the second, and one in each of the last two,
    // so index 2 is the third row's Flock dialog and index 3 is the fourth row's FireFox dialog.
    ASSERT_EQ(dialog.requests.size(), 4);
    EXPECT_EQ(dialog.requests[2].title, "Open Flock");
    EXPECT_EQ(dialog.requests[3].title, "Open FireFox");
    ASSERT_EQ(dialog.requests[3].filters.size(), 1);
    // The filter's pattern lists the program names a chosen file may have.
    EXPECT_EQ(dialog.requests[3].filters[0].second, "firefox firefox-esr firefox-bin");
}

TEST_F(IntegrationTest, AFlagThatIsNoBooleanStopsTheUpdateWithAMessage)
{
    reg.REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, "FireFox", "maybe");
    // A flag that is neither true nor false makes Main return 1 after a single box.
    EXPECT_EQ(ModMain::Main("updateintegeration"), 1);
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].buttons & 0x30, forms::vbCritical & 0x30);
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kBhoClass)) << "nothing was applied";
}

// A command word in another case or with blanks is relayed as a link text:
// with no main program to start, the relay's one message says so and it fails.
TEST_F(IntegrationTest, CommandsAreExactAndBlanksDoNothing)
{
    for (const char* line : {"   ", "Install", "install ", " uninstall"}) {
        SCOPED_TRACE(line);
        boxes.clear();
        const bool blank = QString::fromLatin1(line).trimmed().isEmpty();
        // Only the exact lowercase words are commands; any other line that is not blank returns 1.
        EXPECT_EQ(ModMain::Main(QString::fromLatin1(line)), blank ? 0 : 1);
        if (blank) {
            EXPECT_TRUE(boxes.shown().isEmpty());
        } else {
            ASSERT_EQ(boxes.shown().size(), 1);
            EXPECT_TRUE(boxes.shown()[0].prompt.startsWith("Haulwise Download Manager can not be started"))
                << boxes.shown()[0].prompt.toStdString();
        }
        EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, kBhoClass));
        // Helper Path is recorded whatever the line, blank ones included.
        EXPECT_EQ(setting("Helper Path"), QCoreApplication::applicationFilePath());
    }
}

TEST_F(IntegrationTest, SwitchingFlockOffWithoutFlockRemovesOnlyItsDefaultTarget)
{
    QDir().mkpath(flockTarget() + "/sub");
    QFile(flockTarget() + "/sub/file").open(QIODevice::WriteOnly);
    QDir().mkpath(programFiles + "/Flock/other");
    ModMain::CommandLine = "updateintegeration";
    // With 1 the call acts on Flock: with no Flock program present, only flockTarget is removed,
    // its sibling other stays, and the flag becomes false.
    ModMain::IntegrateMozilla(1, false);
    EXPECT_FALSE(QFileInfo::exists(flockTarget()));
    EXPECT_TRUE(QFileInfo::exists(programFiles + "/Flock/other"));
    EXPECT_EQ(setting("Flock"), "false");
    // Repeating each switch-off with nothing left to remove must stay silent.
    ModMain::IntegrateMozilla(1, false); // nothing left to delete: harmless
    ModMain::IntegrateIE(false);
    ModMain::IntegrateIE(false);
    EXPECT_TRUE(boxes.shown().isEmpty());
}

// Where Linux puts Firefox: the places in their order, then the folder of a
// firefox or firefox-esr on PATH, its link followed. A folder counts only with
// a regular file of one of Firefox's program names in it.
TEST_F(IntegrationTest, FirefoxIsFoundWhereLinuxInstallsIt)
{
    const QString root = tmp.path() + "/machine";
    const auto file = [&](const QString& relative, bool executable = true) {
        const QString path = root + '/' + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the owner's execute bit differs, which lets the not-executable row show that the
        // search checks it.
        f.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                    : QFile::ReadOwner | QFile::WriteOwner);
    };
    const auto link = [&](const QString& target, const QString& relative) {
        QDir().mkpath(QFileInfo(root + '/' + relative).absolutePath());
        EXPECT_TRUE(QFile::link(root + '/' + target, root + '/' + relative));
    };
    // Of these, firefox-esr and firefox-bin count, while a folder named firefox and FIREFOX in
    // capitals do not; usr-bin and local-bin hold links into lib and mozilla, and not-executable
    // holds a firefox without the execute bit.
    file("esr/firefox-esr");
    file("bin-only/firefox-bin");
    file("upper/FIREFOX");
    QDir().mkpath(root + "/folder-named/firefox");
    file("lib/firefox-esr/firefox-esr");
    link("lib/firefox-esr/firefox-esr", "usr-bin/firefox-esr");
    file("mozilla/firefox");
    link("mozilla/firefox", "local-bin/firefox");
    file("not-executable/firefox", false);
    file("shell-bin/firefox");

    const QString none = root + "/missing";
    const struct
    {
        const char* name;
        QStringList places;
        QString path;
        QString found;
    } cases[] = {
        {"the first place that holds it", {none, root + "/esr", root + "/mozilla"}, {}, root + "/esr"},
        {"firefox-bin counts", {root + "/bin-only"}, {}, root + "/bin-only"},
        {"a folder of the name does not, nor other letter case",
         {root + "/folder-named", root + "/upper"}, {}, {}},
        {"the places before the search path", {root + "/mozilla"}, root + "/usr-bin", root + "/mozilla"},
        {"a link on the path followed to its folder", {none}, "relative:" + root + "/usr-bin", root + "/lib/firefox-esr"},
        {"the first entry of the path that has it", {}, root + "/not-executable:" + root + "/local-bin::" + root
                                                            + "/usr-bin", root + "/mozilla"},
        {"a program on the path that is no link", {}, root + "/shell-bin", root + "/shell-bin"},
        {"nowhere", {none}, root + "/not-executable:" + none, {}},
    };
    // Each row gives the fixed places and then a colon-separated search path; a relative entry
    // such as "relative" and the empty entry between "::" are passed over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(modFirefox::FindProgramFolder(c.places, c.path), c.found);
    }

    // Without ProgramFiles the stand-in comes first, then the places Linux uses.
    qunsetenv("ProgramFiles");
    // The order here is the order in which the places are tried.
    EXPECT_EQ(modFirefox::FixedPlaces(), QStringList({"/opt/Mozilla FireFox", "/usr/lib/firefox-esr", "/usr/lib/firefox",
                                                      "/opt/firefox"}));
    // With it only its "Mozilla FireFox/firefox" counts, whatever this machine has.
    qputenv("ProgramFiles", QFile::encodeName(programFiles));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(root + "/usr-bin"));
    addBrowser("Mozilla FireFox/firefox-esr");
    // With ProgramFiles set, firefox-esr there is not enough, and the link in usr-bin on PATH is
    // not used: the result stays empty until a file named firefox exists.
    EXPECT_EQ(modFirefox::ProgramFolder(), QString());
    addBrowser("Mozilla FireFox/firefox");
    EXPECT_EQ(modFirefox::ProgramFolder(), programFiles + "/Mozilla FireFox");
    qputenv("PATH", path);

    // The name check looks only at the last path component and ignores letter case, unlike the
    // folder search, where upper/FIREFOX did not count; suffixes such as .exe or .sh fail, as does
    // firefox appearing only as a folder earlier in the path.
    for (const char* name : {"/a/firefox", "/a/FireFox-ESR", "/a/firefox-bin", "C:/x/FIREFOX"})
        EXPECT_TRUE(modFirefox::IsProgramName(QString::fromLatin1(name))) << name;
    for (const char* name : {"/a/firefox.exe", "/a/firefox-esr.sh", "/a/flock", "/firefox/x"})
        EXPECT_FALSE(modFirefox::IsProgramName(QString::fromLatin1(name))) << name;
}

} // namespace

// The helper program's Firefox integration as a user's Firefox sees it: the
// extension value in the settings and the two files under ~/.mozilla (the
// packed extension and the native-messaging host manifest) come and go
// together, and nothing else under ~/.mozilla is ever written or removed.
#include "common/CRegister.h"
#include "helper/ModMain.h"
#include "tests/helper/HelperChildTest.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

using win32::HKEY_LOCAL_MACHINE;

namespace {

const QString kSettings = QStringLiteral("\\SOFTWARE\\HaulwiseDownloadManager");
const QString kFirefox = QStringLiteral("SOFTWARE\\Mozilla\\Firefox\\Extensions");
const QString kId = QString::fromLatin1(ModMain::ExtensionId);
const QString kProgramFolder = QFileInfo(QStringLiteral(HELPER_PROGRAM)).canonicalPath();

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

bool isRegularFile(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// What the user's Firefox would find.
struct State
{
    QString value; // the extension value, "<none>" when missing
    bool extension = false;
    bool manifest = false;
    bool operator==(const State&) const = default;
};
std::ostream& operator<<(std::ostream& out, const State& s)
{
    return out << "value " << s.value.toStdString() << ", extension " << s.extension << ", manifest " << s.manifest;
}

// The real helper with a private home, settings store and ProgramFiles that
// holds a Firefox.
class FirefoxFilesTest : public helpertest::HelperChildTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HelperChildTest::SetUp());
        env.insert("HOME", home());
        env.insert("ProgramFiles", tmp.path() + "/programs");
        env.insert("HAULWISE_MSGBOX_LOG", tmp.path() + "/msgbox.log");
        for (const char* name : {"LD_PRELOAD", "FAKEFS_FOLDER", "FAKEFS_MAX_CREATE"})
            env.remove(QLatin1String(name));
        ASSERT_TRUE(writeFile(tmp.path() + "/programs/Mozilla FireFox/firefox", "#!/bin/sh\n"));
        // Only Firefox is asked for; the other browsers stay out of it.
        saveSetting("IE", "false");
        saveSetting("Flock", "false");
    }

    QString home() const { return tmp.path() + "/home"; }
    QString extensionFolder() const
    {
        return home() + "/.mozilla/extensions/{ec8030f7-c20a-464f-9b0e-13a3a9e97384}";
    }
    QString extensionFile() const { return extensionFolder() + '/' + kId + ".xpi"; }
    QString hostsFolder() const { return home() + "/.mozilla/native-messaging-hosts"; }
    QString manifestFile() const { return hostsFolder() + "/haulwise_helper.json"; }

    void saveSetting(const char* name, const QString& value)
    {
        CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kSettings, QLatin1String(name), value);
    }
    QString setting(const char* name) const
    {
        return CRegister().REGGetSetting(HKEY_LOCAL_MACHINE, kSettings, QLatin1String(name), "<none>");
    }
    State state() const
    {
        return {CRegister().REGGetSetting(HKEY_LOCAL_MACHINE, kFirefox, kId, "<none>"), isRegularFile(extensionFile()),
                isRegularFile(manifestFile())};
    }
    State on() const { return {kProgramFolder + "/Mozz Integration", true, true}; }
    State off() const { return {"<none>", false, false}; }

    int run(const QString& command, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment e = env;
        for (const QString& key : extra.keys())
            e.insert(key, extra.value(key));
        QProcess helper;
        helper.setProcessEnvironment(e);
        helper.start(QStringLiteral(HELPER_PROGRAM), {command});
        EXPECT_TRUE(helper.waitForFinished(60000));
        return helper.exitCode();
    }
    // Firefox ticked or not in the options, then their OK.
    int apply(bool firefox, const QProcessEnvironment& extra = {})
    {
        saveSetting("FireFox", firefox ? "true" : "false");
        return run("updateintegeration", extra);
    }
};

TEST_F(FirefoxFilesTest, TheValueAndBothFilesComeAndGoTogetherAndNothingElseIsTouched)
{
    // What the user keeps there under other names.
    const QString otherExtension = extensionFolder() + "/someone@else.xpi";
    const QString otherHost = hostsFolder() + "/other_host.json";
    ASSERT_TRUE(writeFile(otherExtension, "theirs"));
    ASSERT_TRUE(writeFile(otherHost, "{\"theirs\":1}"));

    EXPECT_EQ(apply(true), 0);
    EXPECT_EQ(state(), on());
    EXPECT_EQ(setting("FireFox"), "true");
    // The extension built beside the helper, a zip of the extension folder.
    EXPECT_EQ(readFile(extensionFile()), readFile(kProgramFolder + '/' + kId + ".xpi"));
    QProcess list;
    list.start(QStringLiteral(HAULWISE_CMAKE), {"-E", "tar", "tf", extensionFile()});
    ASSERT_TRUE(list.waitForFinished(60000));
    QStringList entries = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    entries.sort();
    EXPECT_EQ(entries, QStringList({"background.js", "manifest.json"}));
    // The host manifest lets only the shipped extension start the host beside the helper.
    const QJsonObject manifest = QJsonDocument::fromJson(readFile(manifestFile())).object();
    EXPECT_EQ(manifest.value("name").toString(), "haulwise_helper");
    EXPECT_EQ(manifest.value("type").toString(), "stdio");
    EXPECT_EQ(manifest.value("path").toString(), kProgramFolder + "/HaulwiseDownloadManagerHost");
    EXPECT_TRUE(QFileInfo(manifest.value("path").toString()).isExecutable());
    EXPECT_EQ(manifest.value("allowed_extensions").toArray(), QJsonArray({kId}));
    EXPECT_FALSE(manifest.value("description").toString().isEmpty());
    // Applying again changes nothing.
    EXPECT_EQ(apply(true), 0);
    EXPECT_EQ(state(), on());

    EXPECT_EQ(apply(false), 0);
    EXPECT_EQ(state(), off());
    EXPECT_EQ(setting("FireFox"), "false");
    EXPECT_EQ(readFile(otherExtension), "theirs");
    EXPECT_EQ(readFile(otherHost), "{\"theirs\":1}");
    EXPECT_EQ(QDir(extensionFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"someone@else.xpi"}));
    EXPECT_EQ(QDir(hostsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"other_host.json"}));

    // The installer's commands the same; uninstall leaves the flag as it was.
    EXPECT_EQ(run("install"), 0);
    EXPECT_EQ(state(), on());
    EXPECT_TRUE(readFile(tmp.path() + "/msgbox.log").contains("FireFox integration will be activated"));
    EXPECT_EQ(run("uninstall"), 0);
    EXPECT_EQ(state(), off());
    EXPECT_EQ(setting("FireFox"), "true");
    EXPECT_EQ(readFile(otherExtension), "theirs");
}

// A write that fails leaves none of the three (the value as it was before),
// the flag off where it can be written, and whatever stood in the way as it was.
TEST_F(FirefoxFilesTest, AFailedWriteLeavesNoneOfTheThree)
{
    const auto shim = [](const QString& folder) {
        QProcessEnvironment e;
        e.insert("LD_PRELOAD", HAULWISE_FAKEFS);
        e.insert("FAKEFS_FOLDER", folder);
        e.insert("FAKEFS_MAX_CREATE", "0");
        return e;
    };
    QProcessEnvironment readOnly;
    readOnly.insert("HAULWISE_REGISTRY_READONLY", "1");
    const QString before = "/before/Mozz Integration";
    const struct
    {
        const char* name;
        std::function<void()> plant;
        QProcessEnvironment extra;
        QString valueBefore; // empty: none
        const char* flagAfter;
    } rows[] = {
        {"a file where the hosts' folder must be", [&] { writeFile(hostsFolder(), "in the way"); }, {}, {}, "false"},
        {"a file where the extensions' folder must be", [&] { writeFile(home() + "/.mozilla/extensions", "in the way"); },
         {}, before, "false"},
        {"a folder under the manifest's name", [&] { QDir().mkpath(manifestFile() + "/inside"); }, {}, {}, "false"},
        {"a folder under the extension's name", [&] { QDir().mkpath(extensionFile() + "/inside"); }, {}, before, "false"},
        {"no file can be made among the hosts", [&] { QDir().mkpath(hostsFolder()); }, shim(hostsFolder()), before,
         "false"},
        {"no file can be made among the extensions", [&] { QDir().mkpath(extensionFolder()); }, shim(extensionFolder()),
         {}, "false"},
        {"the settings are read-only", [] {}, readOnly, {}, "true"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(home()).removeRecursively();
        CRegister().REGDeleteSetting(HKEY_LOCAL_MACHINE, kFirefox, kId);
        if (!row.valueBefore.isEmpty())
            CRegister().REGSaveSetting(HKEY_LOCAL_MACHINE, kFirefox, kId, row.valueBefore);
        row.plant();
        const auto everything = [&] {
            QStringList all;
            for (QDirIterator it(home(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
                 it.hasNext();)
                all << it.next();
            all.sort();
            return all;
        };
        const QStringList planted = everything();
        saveSetting("FireFox", "true");
        EXPECT_EQ(run("updateintegeration", row.extra), 0);
        EXPECT_EQ(state(), (State{row.valueBefore.isEmpty() ? "<none>" : row.valueBefore, false, false}));
        EXPECT_EQ(setting("FireFox"), row.flagAfter);
        // Folders may have been made; no file is left, under a temporary name either.
        QStringList files;
        for (const QString& path : everything()) {
            if (!QFileInfo(path).isDir() && !planted.contains(path))
                files << path;
        }
        EXPECT_TRUE(files.isEmpty()) << files.join(' ').toStdString();
        for (const QString& path : planted)
            EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString() << " went";
        if (QFileInfo(hostsFolder()).isFile())
            EXPECT_EQ(readFile(hostsFolder()), "in the way");
    }
}

// A link planted under either name is replaced, never written through, and
// never removed: only a regular file there is the helper's.
TEST_F(FirefoxFilesTest, LinksUnderEitherNameAreNeitherWrittenThroughNorRemoved)
{
    const QString user = tmp.path() + "/user-file";
    const QString nowhere = tmp.path() + "/nowhere";
    ASSERT_TRUE(writeFile(user, "mine"));
    QDir().mkpath(extensionFolder());
    QDir().mkpath(hostsFolder());
    ASSERT_TRUE(QFile::link(user, extensionFile()));
    ASSERT_TRUE(QFile::link(nowhere, manifestFile()));

    EXPECT_EQ(apply(true), 0);
    EXPECT_EQ(state(), on());
    EXPECT_EQ(readFile(user), "mine");
    EXPECT_FALSE(QFileInfo::exists(nowhere));

    ASSERT_TRUE(QFile::remove(extensionFile()));
    ASSERT_TRUE(QFile::remove(manifestFile()));
    ASSERT_TRUE(QFile::link(nowhere, extensionFile()));
    ASSERT_TRUE(QFile::link(user, manifestFile()));
    EXPECT_EQ(apply(false), 0);
    EXPECT_EQ(state().value, "<none>");
    EXPECT_TRUE(QFileInfo(extensionFile()).isSymLink());
    EXPECT_TRUE(QFileInfo(manifestFile()).isSymLink());
    EXPECT_EQ(readFile(user), "mine");
}

} // namespace

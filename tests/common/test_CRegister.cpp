/*
 * Tests CRegister's settings calls against a registry kept in a SQLite file inside a temporary
 * folder, which ScopedDatabase opens in SetUp and which TearDown closes after checking that no key
 * handle is left open. The cases cover how section paths are trimmed of backslashes,
 * case-insensitive names, the default text returned for missing or sizeless values, the two forms
 * of delete, key listing, the bytes of DWORD values, and a read-only database. Two cases need
 * other processes: one saves while a sqlite3 process holds the write lock, the other reads while
 * writer processes rewrite a value. Some tests call the RegOpenKeyExA family directly to set up or
 * inspect what CRegister stored.
 */
#include "tests/support/ScopedDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "common/CRegister.h"
#include "tests/platform/registry/RacePayload.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/WinReg.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace win32;
using registry::Access;
using registry::ScopedDatabase;

namespace {

// The fallback that every read passes to REGGetSetting; a test gets it back only when no usable
// value was found, so it must differ from every text the tests store.
const QString kDefault = QStringLiteral("<default>");

class CRegisterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("registry.sqlite"));
        // The database file lives in m_dir, so it is removed with the temporary folder once the
        // fixture is destroyed.
        m_db = std::make_unique<ScopedDatabase>(m_path);
    }
    // Whatever a test did, every member closed the keys it opened.
    void TearDown() override
    {
        // This is checked while the database is still open, so a key that a CRegister call left
        // open fails the test that leaked it.
        EXPECT_EQ(registry::openKeyCount(), 0u);
        m_db.reset();
    }

    // The old ScopedDatabase is reset before the new one is made, so two are never open on the
    // file at once; the stored data survives because only the connection changes.
    void reopen(Access access)
    {
        m_db.reset();
        m_db = std::make_unique<ScopedDatabase>(m_path, access);
    }

    // Reads under HKEY_LOCAL_MACHINE unless a root is given, with kDefault as the fallback.
    QString get(const QString& section, const QString& key, HKEY root = HKEY_LOCAL_MACHINE)
    {
        return m_reg.REGGetSetting(root, section, key, kDefault);
    }

    CRegister m_reg;
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<ScopedDatabase> m_db;
};

// Saving and reading drop at most one backslash at each end; "\\\\Software\\Three" (two
// backslashes in the value) still begins with one after trimming, so the save is refused. Each
// case reads under both spellings: a saved value is found under either, a refused one under
// neither.
TEST_F(CRegisterTest, SettingsPathsLoseOneBackslashAtEachEnd)
{
    const struct
    {
        const char* savedUnder;
        const char* readUnder;
        bool saved;
    } cases[] = {
        {"\\Software\\HaulwiseDownloadManager\\", "Software\\HaulwiseDownloadManager", true},
        {"Software\\One", "\\Software\\One\\", true},
        {"\\Software\\Two", "Software\\Two\\", true},
        {"\\\\Software\\Three", "Software\\Three", false}, // the second backslash stays
        {"Software\\Four\\\\", "Software\\Four", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, c.savedUnder, "DownDir", "/data"), c.saved)
            << c.savedUnder;
        // A refused save must also leave nothing behind, so the read gives kDefault.
        EXPECT_EQ(get(c.readUnder, "DownDir"), c.saved ? "/data" : kDefault) << c.readUnder;
        EXPECT_EQ(get(c.savedUnder, "DownDir"), c.saved ? "/data" : kDefault) << c.savedUnder;
    }
    // A lone backslash is the root key itself.
    EXPECT_TRUE(m_reg.REGSaveSetting(HKEY_CURRENT_USER, "\\", "AtRoot", "yes"));
    // The section "\\" trims to the empty path, so the value lands on the root key and an empty
    // section reads it.
    EXPECT_EQ(get("", "AtRoot", HKEY_CURRENT_USER), "yes");
    // Names of keys and values ignore case, beyond ASCII too.
    EXPECT_TRUE(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, "Software\\Größe", "Überblick", "Größe ✓"));
    EXPECT_EQ(get("SOFTWARE\\grÖße", "überBLICK"), "Größe ✓");
}

// REGGetSetting tells a stored empty text apart from a value or key that is absent and from a
// value with no bytes.
TEST_F(CRegisterTest, EmptyTextIsAValueWhileMissingOrSizelessOnesGiveTheDefault)
{
    const QString section = "\\Software\\HaulwiseDownloadManager\\";
    ASSERT_TRUE(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, section, "Empty", ""));
    EXPECT_EQ(get(section, "Empty"), "");
    EXPECT_EQ(get(section, "Missing"), kDefault);
    EXPECT_EQ(get("\\Software\\NoSuchKey\\", "Empty"), kDefault);

    HKEY key = 0;
    // The direct API takes the trimmed form of the path, the one CRegister stored the key under.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\HaulwiseDownloadManager", 0,
                            KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    // A binary value with no data is written through the API itself, so that REGGetSetting meets a
    // value whose size is zero.
    ASSERT_EQ(RegSetValueExA(key, "Sizeless", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(get(section, "Sizeless"), kDefault);

    // Rewriting a longer text with a shorter one leaves nothing of the old.
    ASSERT_TRUE(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, section, "DownDir", "/a/long/folder"));
    ASSERT_TRUE(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, section, "DownDir", "/b"));
    EXPECT_EQ(get(section, "DownDir"), "/b");
}

// "*" and "" both name the key's default value when saving and reading, so the second save
// replaces the first.
TEST_F(CRegisterTest, StarAndEmptyNamesAndTheTwoFormsOfDelete)
{
    const QString section = "\\Software\\Haulwise\\Menu\\";
    ASSERT_TRUE(m_reg.REGSaveSetting(HKEY_CURRENT_USER, section, "*", "page.htm"));
    EXPECT_EQ(get(section, "*", HKEY_CURRENT_USER), "page.htm");
    EXPECT_EQ(get(section, "", HKEY_CURRENT_USER), "page.htm");
    ASSERT_TRUE(m_reg.REGSaveSetting(HKEY_CURRENT_USER, section, "", "other.htm"));
    EXPECT_EQ(get(section, "*", HKEY_CURRENT_USER), "other.htm");
    ASSERT_TRUE(m_reg.REGSaveSetting(HKEY_CURRENT_USER, section, "Kept", "1"));

    // "*" deletes the default value only.
    EXPECT_TRUE(m_reg.REGDeleteSetting(HKEY_CURRENT_USER, section, "*"));
    EXPECT_EQ(get(section, "", HKEY_CURRENT_USER), kDefault);
    EXPECT_EQ(get(section, "Kept", HKEY_CURRENT_USER), "1");
    // The default value is already gone, so deleting it again fails, as does deleting from a key
    // that does not exist.
    EXPECT_FALSE(m_reg.REGDeleteSetting(HKEY_CURRENT_USER, section, "*"));
    EXPECT_FALSE(m_reg.REGDeleteSetting(HKEY_CURRENT_USER, "\\Software\\Missing\\", "Kept"));

    // An empty name deletes the key, its path taken as it is, and only without sub-keys.
    EXPECT_FALSE(m_reg.REGDeleteSetting(HKEY_CURRENT_USER, section, ""));
    // Refused because Haulwise still has the sub-key Menu.
    EXPECT_FALSE(m_reg.REGDeleteSetting(HKEY_CURRENT_USER, "Software\\Haulwise", ""));
    EXPECT_TRUE(m_reg.REGDeleteSetting(HKEY_CURRENT_USER, "Software\\Haulwise\\Menu", ""));
    // Deleting the key took its values with it.
    EXPECT_EQ(get(section, "Kept", HKEY_CURRENT_USER), kDefault);
    EXPECT_FALSE(m_reg.REGDeleteSetting(HKEY_CURRENT_USER, "Software\\Haulwise\\Menu", ""));
    // The empty path is the root key itself, which cannot be deleted.
    EXPECT_FALSE(m_reg.REGDeleteSetting(HKEY_CURRENT_USER, "", ""));
    // Haulwise itself remains, now with no sub-keys.
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_CURRENT_USER, "Software\\Haulwise"), QStringList());
}

// Unlike saving, creating and listing keys do no trimming: a leading or trailing backslash makes
// the path invalid.
TEST_F(CRegisterTest, CreateKeyAndGetAllKeysTakeTheirPathAsItIs)
{
    const QString bho = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
    EXPECT_TRUE(m_reg.REGCreateKey(HKEY_LOCAL_MACHINE, bho));
    EXPECT_TRUE(m_reg.REGCreateKey(HKEY_LOCAL_MACHINE, bho + "\\{D5B72AED-E54A-11D6-B1B2-444553540000}"));
    EXPECT_TRUE(m_reg.REGCreateKey(HKEY_LOCAL_MACHINE, bho)); // an existing key is fine
    EXPECT_TRUE(m_reg.REGCreateKey(HKEY_LOCAL_MACHINE, bho + "\\another"));
    EXPECT_FALSE(m_reg.REGCreateKey(HKEY_LOCAL_MACHINE, "\\Software\\Untrimmed"));
    EXPECT_FALSE(m_reg.REGCreateKey(HKEY_LOCAL_MACHINE, "Software\\Untrimmed\\"));

    // The names do not come back in creation order: "another" was made last yet comes first.
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, bho),
              QStringList({"another", "{D5B72AED-E54A-11D6-B1B2-444553540000}"}));
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, "Software"), QStringList{"Microsoft"});
    // The empty path lists the root's own sub-keys.
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, ""), QStringList{"Software"});
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, "\\Software"), QStringList());
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, "Software\\Missing"), QStringList());
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, bho + "\\another"), QStringList());
    // Each root is its own tree: the keys made under HKEY_LOCAL_MACHINE are not seen under
    // HKEY_CURRENT_USER.
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_CURRENT_USER, "Software"), QStringList());
}

// Listing does not skip a name that will not fit: it ends there, so "k3", which comes after the
// long name, is lost as well.
TEST_F(CRegisterTest, GetAllKeysStopsAtANameTooLongForItsBuffer)
{
    // "k2" plus 253 characters makes 255; with its terminating NUL it needs 256.
    const QString longName = "k2" + QString(253, 'x'); // 255 characters and a NUL: 256
    for (const QString& name : {QString("k1"), longName, QString("k3")})
        ASSERT_TRUE(m_reg.REGCreateKey(HKEY_LOCAL_MACHINE, "Software\\Many\\" + name));
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, "Software\\Many"), QStringList{"k1"});
    // An empty value name deletes the long key, so listing no longer stops early.
    ASSERT_TRUE(m_reg.REGDeleteSetting(HKEY_LOCAL_MACHINE, "Software\\Many\\" + longName, ""));
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, "Software\\Many"), QStringList({"k1", "k3"}));
}

// A DWORD value is stored as REG_DWORD in four bytes with the low byte first, so 51 becomes 33 00
// 00 00 in hex and -2 becomes fe ff ff ff.
TEST_F(CRegisterTest, DWordSettingsAreFourLittleEndianBytes)
{
    const QString menu = "Software\\Microsoft\\Internet Explorer\\MenuExt\\Download With Haulwise";
    ASSERT_TRUE(m_reg.REGSaveDWordSetting(HKEY_CURRENT_USER, "\\" + menu + "\\", "Contexts", 51));
    // "*" writes the default value, which the loop below reads under the name "".
    ASSERT_TRUE(m_reg.REGSaveDWordSetting(HKEY_CURRENT_USER, menu, "*", -2));
    // Two leading backslashes still leave one after trimming, so the save fails.
    EXPECT_FALSE(m_reg.REGSaveDWordSetting(HKEY_CURRENT_USER, "\\\\" + menu, "Contexts", 1));

    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, menu.toLocal8Bit().constData(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    for (const auto& [name, expected] :
         {std::pair<const char*, QByteArray>{"Contexts", QByteArray("\x33\0\0\0", 4)},
          {"", QByteArray("\xfe\xff\xff\xff", 4)}}) {
        DWORD type = 0;
        // The buffer is larger than four bytes, so the size the API reports shows exactly how many
        // bytes were stored.
        char data[8];
        DWORD size = sizeof data;
        ASSERT_EQ(RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(QByteArray(data, int(size)), expected);
    }
    RegCloseKey(key);
}

// On a read-only database, reads and key listing still work, while every change fails, even
// creating a key that already exists.
TEST_F(CRegisterTest, ReadOnlyRegistryStillReadsAndRefusesEverythingElse)
{
    const QString section = "\\Software\\HaulwiseDownloadManager\\";
    ASSERT_TRUE(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, section, "DownDir", "/data"));
    ASSERT_TRUE(m_reg.REGCreateKey(HKEY_LOCAL_MACHINE, "Software\\HaulwiseDownloadManager\\Sub"));

    reopen(Access::ReadOnly);
    EXPECT_EQ(get(section, "DownDir"), "/data");
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, "Software\\HaulwiseDownloadManager"),
              QStringList{"Sub"});
    EXPECT_FALSE(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, section, "DownDir", "/else"));
    EXPECT_FALSE(m_reg.REGSaveDWordSetting(HKEY_LOCAL_MACHINE, section, "Number", 1));
    EXPECT_FALSE(m_reg.REGDeleteSetting(HKEY_LOCAL_MACHINE, section, "DownDir"));
    EXPECT_FALSE(m_reg.REGDeleteSetting(HKEY_LOCAL_MACHINE, "Software\\HaulwiseDownloadManager\\Sub", ""));
    EXPECT_FALSE(m_reg.REGCreateKey(HKEY_LOCAL_MACHINE, "Software\\HaulwiseDownloadManager"));

    // Reopening with Auto after read-only access shows that the earlier data were kept.
    reopen(Access::Auto);
    EXPECT_EQ(get(section, "DownDir"), "/data");
    EXPECT_EQ(m_reg.GetAllKeys(HKEY_LOCAL_MACHINE, "Software\\HaulwiseDownloadManager"),
              QStringList{"Sub"});
}

TEST_F(CRegisterTest, AnUnchangedValueIsSavedWhileAnotherProcessHoldsTheWriteLock)
{
    // The helper saves its own path at every start: when it is already stored,
    // a writer elsewhere (the main program) must not keep the relay waiting.
    const QString sqlite = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    // The lock holder needs the sqlite3 command-line program, so without it the test is skipped
    // rather than failed.
    if (sqlite.isEmpty())
        GTEST_SKIP() << "the sqlite3 program is not installed";
    const QString section = "\\Software\\HaulwiseDownloadManager\\";
    ASSERT_TRUE(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, section, "Helper Path", "/opt/helper"));

    // Another process takes the write lock and keeps it for a few seconds.
    QProcess holder;
    // BEGIN IMMEDIATE takes SQLite's write lock, SELECT 42 prints a marker once it is held, and
    // the sleep keeps sqlite3's input open so the transaction lasts about four seconds; "$0" and
    // "$1" are the sqlite3 path and the database path passed after the script.
    holder.start(QStringLiteral("sh"),
                 {QStringLiteral("-c"), QStringLiteral("(echo 'BEGIN IMMEDIATE;'; echo 'SELECT 42;'; sleep 4) | \"$0\" \"$1\""),
                  sqlite, m_path});
    ASSERT_TRUE(holder.waitForStarted(60000));
    QByteArray said;
    // The save is tried only after "42" shows that the lock is really held.
    while (!said.contains("42") && holder.waitForReadyRead(60000))
        said += holder.readAllStandardOutput();
    ASSERT_TRUE(said.contains("42")) << holder.readAllStandardError().constData();

    EXPECT_TRUE(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, section, "Helper Path", "/opt/helper"));
    EXPECT_EQ(get(section, "Helper Path"), "/opt/helper");
    // A zero-time waitForFinished that returns false means the holder is still running, so the
    // save above returned without waiting out its four seconds.
    EXPECT_FALSE(holder.waitForFinished(0)) << "the unchanged value waited for the lock";

    // A new value waits for the lock, within the busy time-out, and is then written.
    EXPECT_TRUE(m_reg.REGSaveSetting(HKEY_LOCAL_MACHINE, section, "Helper Path", "/usr/lib/helper"));
    // The holder has let go by now; the written value is read back below.
    EXPECT_TRUE(holder.waitForFinished(60000));
    EXPECT_EQ(get(section, "Helper Path"), "/usr/lib/helper");
}

TEST_F(CRegisterTest, ReadsWhileAnotherProcessRewritesTheValueAreWhole)
{
    // The writer rewrites "shared" with texts of changing length; a read that
    // falls between asking the size and reading must neither cut the text nor
    // fall back to the default.
    QProcessEnvironment env = testsupport::childEnvironment();
    // Points the writers at this test's database and drops the read-only setting so that they can
    // write.
    env.insert(QStringLiteral("HAULWISE_REGISTRY"), m_path);
    env.remove(QStringLiteral("HAULWISE_REGISTRY_READONLY"));
    QProcess writers[2];
    for (int i = 0; i < 2; ++i) {
        writers[i].setProcessEnvironment(env);
        writers[i].start(QStringLiteral(REGISTRY_WRITER),
                         {QStringLiteral("write"), QStringLiteral("w%1").arg(i),
                          QStringLiteral("300")});
    }
    for (QProcess& w : writers)
        ASSERT_TRUE(w.waitForStarted(60000));

    int whole = 0;
    QElapsedTimer clock;
    clock.start();
    // Reads as fast as it can until both writers have exited, with a limit of two minutes.
    while ((writers[0].state() != QProcess::NotRunning || writers[1].state() != QProcess::NotRunning)
           && clock.elapsed() < 120000) {
        const QString value = get(QStringLiteral("\\Software\\Race\\"), QStringLiteral("shared"),
                                  HKEY_CURRENT_USER);
        if (value == kDefault) {
            // Only before the first write; the value is never deleted.
            ASSERT_EQ(whole, 0);
        } else {
            // The payload's bytes are not all UTF-8: compare texts decoded alike.
            const QStringList head = value.split(QLatin1Char(':'));
            ASSERT_EQ(head.size(), 3) << value.left(60).toStdString();
            ASSERT_EQ(value, QString::fromLocal8Bit(racePayload(head[0].toLatin1(), head[1].toInt())))
                << value.left(60).toStdString();
            ++whole;
        }
        // A zero-time wait lets QProcess notice a child that has exited, so state() is up to date
        // without blocking the read loop.
        writers[0].waitForFinished(0);
        writers[1].waitForFinished(0);
    }
    for (QProcess& w : writers) {
        ASSERT_TRUE(w.state() == QProcess::NotRunning || w.waitForFinished(60000));
        EXPECT_EQ(w.exitCode(), 0) << w.readAllStandardError().constData();
    }
    // At least one read must have seen a written value, or the test would prove nothing.
    EXPECT_GT(whole, 0);
}

} // namespace

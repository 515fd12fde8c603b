/*
 * Tests a registry emulation kept in an SQLite file, driving it through the Win32-style Reg*
 * calls. The Registry fixture gives each test a fresh database, created through ScopedDatabase in
 * a temporary folder, and reopen replaces it with one in another Access mode. The tests cover
 * value types and sizes, case-insensitive names, handle and access checks, path rules, deletion,
 * read-only modes, the file's permissions and journal mode, and how the environment picks the
 * file. The multi-process tests start the registry_writer program (REGISTRY_WRITER) on the same
 * file through HAULWISE_REGISTRY. They judge its output, its exit code and every value it wrote
 * against racePayload.
 */
#include "tests/support/ScopedDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tests/platform/registry/RacePayload.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/WinReg.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>

using namespace win32;
using registry::Access;
using registry::ScopedDatabase;

namespace {

const BYTE* bytes(const char* text) { return reinterpret_cast<const BYTE*>(text); }

// Passes the length without a terminator, yet the stored text still reads back with one NUL at its
// end.
LONG setText(HKEY key, const char* name, const QByteArray& text)
{
    return RegSetValueExA(key, name, 0, REG_SZ, bytes(text.constData()), DWORD(text.size()));
}

// The stored bytes of a value, NUL included; rc gets the call's answer.
QByteArray query(HKEY key, const char* name, LONG* rc, DWORD* type = nullptr)
{
    // Asks for the size first with no buffer, then reads into a buffer of exactly that size. If
    // another process enlarges the value between the two calls, the second call returns
    // ERROR_MORE_DATA, which the race test accepts and retries.
    DWORD size = 0;
    *rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (*rc != ERROR_SUCCESS)
        return {};
    QByteArray data(qsizetype(size), '\0');
    *rc = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data.data()), &size);
    // Cuts the buffer to the size the second call reports, which is smaller if the value was
    // rewritten shorter in between.
    data.truncate(qsizetype(size));
    return data;
}

// Turns a failed query into the text "<error N>", so a failing comparison shows the return code
// instead of an empty value.
QByteArray text(HKEY key, const char* name)
{
    LONG rc = 0;
    QByteArray data = query(key, name, &rc);
    return rc == ERROR_SUCCESS ? data : QByteArray("<error ") + QByteArray::number(rc) + '>';
}

// The first column of the first row of a query, read straight from the file.
QByteArray sqlScalar(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    QByteArray result;
    // Without a row the result stays empty.
    if (sqlite3_step(stmt) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return result;
}

// Enumerates by rising index until a call stops succeeding. Any stop other than
// ERROR_NO_MORE_ITEMS fails the test, and the 256-byte buffer holds the longest allowed name with
// its NUL.
QList<QByteArray> subKeys(HKEY key)
{
    QList<QByteArray> names;
    char name[256];
    DWORD index = 0;
    LONG rc;
    while ((rc = RegEnumKeyA(key, index++, name, sizeof name)) == ERROR_SUCCESS)
        names << QByteArray(name);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    return names;
}

class Registry : public ::testing::Test
{
protected:
    // Each test gets its own temporary folder, so no test sees another's keys.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // A folder that does not exist yet: the store makes it.
        m_path = m_dir.filePath(QStringLiteral("config/haulwise/registry.sqlite"));
        m_db = std::make_unique<ScopedDatabase>(m_path);
    }
    // Releases the database before the fixture's members, and with them the temporary folder, are
    // destroyed.
    void TearDown() override { m_db.reset(); }

    // The old database is released first, so only the new one, with the given access, is in use
    // afterwards.
    void reopen(Access access)
    {
        m_db.reset();
        m_db = std::make_unique<ScopedDatabase>(m_path, access);
    }

    // Opens or creates a key with full access. A failure is recorded together with the path, and
    // the test goes on with the handle left at 0.
    HKEY create(HKEY root, const char* path, DWORD* disposition = nullptr)
    {
        HKEY key = 0;
        EXPECT_EQ(RegCreateKeyExA(root, path, 0, "", 0, KEY_ALL_ACCESS, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS)
            << path;
        return key;
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<ScopedDatabase> m_db;
};

TEST_F(Registry, ValuesKeepTheirTypeAndAnswerLikeWindows)
{
    DWORD disposition = 0;
    HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\Haulwise\\Sub", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The same path in another case opens the key made just before instead of making a second one.
    HKEY again = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\haulwise\\SUB", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);

    ASSERT_EQ(setText(key, "Name", "Value"), ERROR_SUCCESS);
    const DWORD number = 0x12345678;
    ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    ASSERT_EQ(setText(key, nullptr, "default"), ERROR_SUCCESS);

    // Size first, then a buffer too small, then the data; names ignore case.
    DWORD type = 0;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(again, "nAME", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // "Value" is 5 bytes plus the stored NUL, so 6.
    EXPECT_EQ(size, 6u);
    char small[3];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExA(again, "name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &size),
              ERROR_MORE_DATA);
    // After ERROR_MORE_DATA, size holds the size needed, not the size copied.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(text(again, "name"), QByteArray("Value\0", 6));

    LONG rc = 0;
    // A REG_DWORD comes back as its 4 bytes, lowest byte first.
    EXPECT_EQ(query(key, "COUNT", &rc, &type), QByteArray("\x78\x56\x34\x12", 4));
    EXPECT_EQ(type, REG_DWORD);
    // The default value has the empty name.
    EXPECT_EQ(text(key, ""), QByteArray("default\0", 8));
    EXPECT_EQ(text(key, nullptr), QByteArray("default\0", 8));

    // A text ends at its terminator whether or not the caller counted it; an empty
    // text is one NUL; an empty binary value has no bytes at all.
    EXPECT_EQ(RegSetValueExA(key, "t", 0, REG_SZ, bytes("abc"), 4), ERROR_SUCCESS);
    EXPECT_EQ(text(key, "t"), QByteArray("abc\0", 4));
    EXPECT_EQ(setText(key, "empty", ""), ERROR_SUCCESS);
    EXPECT_EQ(text(key, "empty"), QByteArray("\0", 1));
    EXPECT_EQ(RegSetValueExA(key, "bin", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(query(key, "bin", &rc, &type), QByteArray());
    EXPECT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    // A REG_DWORD needs 4 bytes, so 3 bytes are refused.
    EXPECT_EQ(RegSetValueExA(key, "bad", 0, REG_DWORD, bytes("abc"), 3), ERROR_INVALID_PARAMETER);

    // Rewriting under another case keeps one value, of the new type.
    EXPECT_EQ(RegSetValueExA(key, "NAME", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
              ERROR_SUCCESS);
    query(key, "name", &rc, &type);
    EXPECT_EQ(type, REG_DWORD);

    EXPECT_EQ(RegDeleteValueA(key, "name"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "name"), ERROR_FILE_NOT_FOUND);
    query(key, "name", &rc);
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);

    // Closing the two handles lowers the count of open keys by two. A second close of the same
    // handle is then refused as invalid.
    const std::size_t open = registry::openKeyCount();
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(registry::openKeyCount(), open - 2);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, RootsAreSeparateTreesAndHandlesAreChecked)
{
    // The same path under each root keeps its own value, the root's number as text, so the three
    // trees share nothing.
    const HKEY roots[] = {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE};
    for (HKEY root : roots) {
        HKEY key = create(root, "Shared\\Path");
        setText(key, "v", QByteArray::number(root));
        RegCloseKey(key);
    }
    for (HKEY root : roots) {
        HKEY key = 0;
        ASSERT_EQ(RegOpenKeyExA(root, "shared\\path", 0, KEY_READ, &key), ERROR_SUCCESS);
        EXPECT_EQ(text(key, "v"), QByteArray::number(root) + '\0');
        RegCloseKey(key);
    }
    HKEY key = 0;
    // A root value outside the known roots and a plain number are both refused as handles, and so
    // is handle 0.
    EXPECT_EQ(RegOpenKeyExA(0x80000005u, "", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(12345, "", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(setText(0, "v", "x"), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared\\Missing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // After the failed open the output handle is still 0.
    EXPECT_EQ(key, 0u);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);

    // A key opened for reading only refuses writes.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Shared\\Path", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(setText(key, "v", "x"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_ACCESS_DENIED);
    HKEY sub = 0;
    EXPECT_EQ(RegCreateKeyExA(key, "New", 0, "", 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(Registry, SubKeysComeSortedWithoutCaseInTheirFirstCase)
{
    // The last path reaches "Alpha" in another case and adds "deeper" beneath it. E still lists
    // three children, each in the case it was first created with, sorted without regard to case.
    for (const char* path : {"E\\beta", "E\\Alpha", "E\\gamma", "e\\ALPHA\\deeper"})
        RegCloseKey(create(HKEY_CURRENT_USER, path));
    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "E", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(key), (QList<QByteArray>{"Alpha", "beta", "gamma"}));

    char name[6];
    // The buffer size counts the NUL, so 5 is too small for "Alpha".
    EXPECT_EQ(RegEnumKeyA(key, 0, name, 5), ERROR_MORE_DATA); // "Alpha" and its NUL need 6
    EXPECT_EQ(RegEnumKeyA(key, 0, name, 6), ERROR_SUCCESS);
    DWORD length = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 1, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The returned length leaves out the NUL.
    EXPECT_EQ(length, 4u);
    EXPECT_STREQ(name, "beta");
    RegCloseKey(key);

    // One name holds at most 255 bytes.
    const QByteArray longest(255, 'k');
    // A 255-byte name is accepted and a 256-byte one is refused.
    RegCloseKey(create(HKEY_CURRENT_USER, longest.constData()));
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (longest + 'k').constData(), 0, "", 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, MalformedPathsAreRefusedAndCreateNothing)
{
    // A leading, trailing or doubled separator, or a lone one, is refused by create, open and
    // delete alike. The empty root afterwards shows that no partial path was made.
    for (const char* path : {"\\A", "A\\", "A\\\\B", "\\"}) {
        HKEY key = 0;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, "", 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_BAD_PATHNAME)
            << path;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key), ERROR_BAD_PATHNAME)
            << path;
        EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, path), ERROR_BAD_PATHNAME) << path;
    }
    EXPECT_TRUE(subKeys(HKEY_LOCAL_MACHINE).isEmpty());
}

TEST_F(Registry, KeysWithSubKeysStayAndDeletedKeysAreToldApart)
{
    HKEY b = create(HKEY_LOCAL_MACHINE, "A\\B");
    setText(b, "old", "value");
    RegCloseKey(b);
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "A\\B\\C"));

    // A key that still has a sub-key is refused. Deleting is case-insensitive, a second delete of
    // the same key reports it missing, and the root itself cannot be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A\\B"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "a\\b\\c"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A\\B\\C"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A\\B"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED); // a root stays

    // The values went with the key.
    b = create(HKEY_LOCAL_MACHINE, "A\\B");
    LONG rc = 0;
    query(b, "old", &rc);
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);

    // A key deleted behind an open handle, even when made again under its path.
    HKEY x = create(HKEY_LOCAL_MACHINE, "A\\X");
    setText(x, "v", "1");
    // ".." has no special meaning, so this looks for a child of b with that literal name and finds
    // none.
    ASSERT_EQ(RegDeleteKeyA(b, "..\\X"), ERROR_FILE_NOT_FOUND); // no parent steps
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A\\X"), ERROR_SUCCESS);
    query(x, "v", &rc);
    // A handle to a deleted key reports ERROR_KEY_DELETED. It keeps doing so after a new key is
    // made under the same path, so a handle belongs to the key, not to its path. Such a handle
    // still closes normally.
    EXPECT_EQ(rc, ERROR_KEY_DELETED);
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "A\\X"));
    EXPECT_EQ(setText(x, "v", "2"), ERROR_KEY_DELETED);
    HKEY sub = 0;
    EXPECT_EQ(RegCreateKeyExA(x, "Y", 0, "", 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_KEY_DELETED);
    EXPECT_EQ(RegCloseKey(x), ERROR_SUCCESS);
    RegCloseKey(b);
}

TEST_F(Registry, ReadOnlyDatabaseReadsButRefusesWriteAccess)
{
    HKEY key = create(HKEY_LOCAL_MACHINE, "Software\\Haulwise");
    setText(key, "DownDir", "/data");
    RegCloseKey(key);
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "Software\\Haulwise\\Child"));

    // In read-only mode a full-access open is refused, while a read open sees the value and the
    // sub-key and still refuses writes.
    reopen(Access::ReadOnly);
    EXPECT_TRUE(registry::isReadOnly());
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Haulwise", 0, KEY_ALL_ACCESS, &key),
              ERROR_ACCESS_DENIED);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Haulwise", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(text(key, "DownDir"), QByteArray("/data\0", 6));
    EXPECT_EQ(subKeys(key), QList<QByteArray>{"Child"});
    EXPECT_EQ(setText(key, "DownDir", "/else"), ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    // Most-allowed opens give reading; roots themselves are read-only.
    ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Haulwise", &key), ERROR_SUCCESS);
    EXPECT_EQ(setText(key, "DownDir", "/else"), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
    EXPECT_EQ(setText(HKEY_LOCAL_MACHINE, "v", "x"), ERROR_ACCESS_DENIED);

    DWORD disposition = 0;
    // Create on an existing key acts as an open and is allowed with KEY_READ. Creating a new key,
    // or deleting one, is refused.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Haulwise", 0, "", 0, KEY_READ, nullptr,
                              &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(key);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\New", 0, "", 0, KEY_READ, nullptr,
                              &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Haulwise\\Child"), ERROR_ACCESS_DENIED);

    // Reopened in Auto mode the database is writable again, with its data unchanged.
    reopen(Access::Auto);
    EXPECT_FALSE(registry::isReadOnly());
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Haulwise", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(text(key, "DownDir"), QByteArray("/data\0", 6));
    EXPECT_EQ(subKeys(key), QList<QByteArray>{"Child"});
    RegCloseKey(key);
}

TEST_F(Registry, ReadOnlyWithoutAFileIsAnEmptyRegistry)
{
    // Read-only mode with no file shows each root as an empty key, refuses creating and leaves the
    // file unmade.
    reopen(Access::ReadOnly);
    HKEY key = 0;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_TRUE(subKeys(key).isEmpty());
    RegCloseKey(key);
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, "", 0, KEY_READ, nullptr, &key,
                              nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(QFileInfo::exists(m_path));
}

TEST_F(Registry, FileIsPrivateInWalModeWithTypedValues)
{
    // Writes one text and one DWORD value, then closes the connection before looking at the file.
    // The file must be 0600 and its folder 0700. The database must use WAL journaling, and the
    // table vals stores the text without its NUL as SQL text and the DWORD as an SQL integer.
    HKEY key = create(HKEY_CURRENT_USER, "Software\\T");
    setText(key, "s", "text");
    const DWORD number = 7;
    RegSetValueExA(key, "d", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);

    // Nothing else may open the file while the store's connection is open.
    registry::closeDatabase();
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(m_path).constData(), &db, SQLITE_OPEN_READONLY,
                              nullptr),
              SQLITE_OK);
    auto scalar = [db](const char* sql) { return sqlScalar(db, sql); };
    EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(scalar("SELECT typeof(data) || ':' || data FROM vals WHERE name = 's'"), "text:text");
    EXPECT_EQ(scalar("SELECT typeof(data) || ':' || data FROM vals WHERE name = 'd'"), "integer:7");
    sqlite3_close(db);

    // The handle outlives the closed connection.
    EXPECT_EQ(text(key, "s"), QByteArray("text\0", 5));
    RegCloseKey(key);
}

TEST(RegistryPath, EnvironmentChoosesTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray savedRegistry = qgetenv("HAULWISE_REGISTRY");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");

    qputenv("HAULWISE_REGISTRY", QFile::encodeName(dir.filePath("own.db")));
    qputenv("XDG_CONFIG_HOME", "/elsewhere");
    EXPECT_EQ(registry::defaultDatabasePath(), dir.filePath("own.db"));
    qunsetenv("HAULWISE_REGISTRY");
    EXPECT_EQ(registry::defaultDatabasePath(), "/elsewhere/haulwise/registry.sqlite");
    qputenv("HOME", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(registry::defaultDatabasePath(), dir.path() + "/.config/haulwise/registry.sqlite");

    // The environment's file is made on first use.
    registry::useDatabase(QString());
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software", 0, "", 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(registry::databasePath(), dir.path() + "/.config/haulwise/registry.sqlite");
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/.config/haulwise/registry.sqlite"));
    registry::closeDatabase();

    auto restore = [](const char* name, const QByteArray& value) {
        // qgetenv gives a null array for an unset variable, so such a variable is unset again
        // rather than set to empty.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("HAULWISE_REGISTRY", savedRegistry);
    restore("XDG_CONFIG_HOME", savedConfig);
    restore("HOME", savedHome);
}

// Starts from the test-support child environment and points the child at the given database. The
// read-only variable is set to "1" or removed, so an inherited value cannot change the result.
QProcessEnvironment childEnvironment(const QString& database, bool readOnly)
{
    QProcessEnvironment env = testsupport::childEnvironment();
    env.insert(QStringLiteral("HAULWISE_REGISTRY"), database);
    if (readOnly)
        env.insert(QStringLiteral("HAULWISE_REGISTRY_READONLY"), QStringLiteral("1"));
    else
        env.remove(QStringLiteral("HAULWISE_REGISTRY_READONLY"));
    return env;
}

TEST_F(Registry, AnotherProcessFollowsTheReadOnlyVariable)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Probe");
    setText(key, "v", "hello");
    RegCloseKey(key);

    const struct
    {
        bool readOnly;
        const char* expected;
    } cases[] = {
        {true, "all=5 read=0 query=0 set=5 value=hello"},
        {false, "all=0 read=0 query=0 set=5 value=hello"}, // set: the handle is KEY_READ
    };
    for (const auto& c : cases) {
        QProcess child;
        child.setProcessEnvironment(childEnvironment(m_path, c.readOnly));
        child.start(QStringLiteral(REGISTRY_WRITER), {QStringLiteral("probe")});
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.readAllStandardOutput().trimmed(), c.expected);
    }
}

// The real case, not the variable: a file and folder the process may not write.
// Root may write anything, so under root the child runs as "nobody".
TEST_F(Registry, UnwritableFileIsOpenedReadOnly)
{
    // The value is written, and the connection closed, before the file's permissions change.
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Probe");
    setText(key, "v", "hello");
    RegCloseKey(key);
    registry::closeDatabase();

    const QByteArray file = QFile::encodeName(m_path);
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
    const bool root = ::geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    // Under root, the folders above are made traversable by others, and the database folder and
    // file are given to nobody.
    if (root) {
        // Let the other user reach the folder, which becomes its own.
        for (const QString& dir : {m_dir.path(), m_dir.filePath(QStringLiteral("config"))})
            ASSERT_EQ(::chmod(QFile::encodeName(dir).constData(), 0711), 0);
        ASSERT_EQ(::chown(folder.constData(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(file.constData(), kNobody, kNobody), 0);
    }
    // The file becomes read-only and its folder unwritable, even for their owner. The child is not
    // told to open read-only, so it must notice by itself, and its output must match the read-only
    // variable's case.
    ASSERT_EQ(::chmod(file.constData(), 0400), 0);
    ASSERT_EQ(::chmod(folder.constData(), 0500), 0);

    QProcess child;
    child.setProcessEnvironment(childEnvironment(m_path, false));
    if (root) {
        // Runs in the child before exec. Supplementary groups and the group go before the user,
        // since the process can no longer change them once it has stopped being root. Exit code 9
        // on failure makes the exit-code check fail.
        child.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(9);
        });
    }
    child.start(QStringLiteral(REGISTRY_WRITER), {QStringLiteral("probe")});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_EQ(child.readAllStandardOutput().trimmed(), "all=5 read=0 query=0 set=5 value=hello");
    ::chmod(folder.constData(), 0700);
}

TEST_F(Registry, TwoProcessesWritingOneKeyLoseNothing)
{
    // Two writers of 150 rounds each run on one key while this process reads "shared" over and
    // over. ERROR_FILE_NOT_FOUND is accepted before the first write. Afterwards all 300 own values
    // and sub-keys must be whole.
    constexpr int kRounds = 150;
    RegCloseKey(create(HKEY_CURRENT_USER, "Software\\Race"));

    QProcess writers[2];
    const QByteArray tags[2] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        writers[i].setProcessEnvironment(childEnvironment(m_path, false));
        writers[i].start(QStringLiteral(REGISTRY_WRITER),
                         {QStringLiteral("write"), QString::fromLatin1(tags[i]),
                          QString::number(kRounds)});
    }
    for (QProcess& w : writers)
        ASSERT_TRUE(w.waitForStarted(60000));

    // Read the shared value while they write: never a torn one.
    HKEY race = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_READ, &race),
              ERROR_SUCCESS);
    QElapsedTimer clock;
    clock.start();
    int reads = 0;
    // Polls until both writers have stopped, or for at most two minutes.
    while ((writers[0].state() != QProcess::NotRunning || writers[1].state() != QProcess::NotRunning)
           && clock.elapsed() < 120000) {
        LONG rc = 0;
        const QByteArray value = query(race, "shared", &rc);
        if (rc == ERROR_MORE_DATA) {
            // Rewritten between asking the size and reading: ask again.
        } else if (rc == ERROR_SUCCESS) {
            ASSERT_TRUE(value.endsWith('\0'));
            ASSERT_TRUE(payloadIsWhole(value.chopped(1))) << value.left(60).constData();
            ++reads;
        } else {
            ASSERT_EQ(rc, ERROR_FILE_NOT_FOUND);
        }
        // Short waits let QProcess update each child's state and pace the loop.
        writers[0].waitForFinished(5);
        writers[1].waitForFinished(5);
    }
    for (QProcess& w : writers) {
        ASSERT_TRUE(w.state() == QProcess::NotRunning || w.waitForFinished(60000));
        EXPECT_EQ(w.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(w.exitCode(), 0) << w.readAllStandardError().constData();
    }
    // At least one successful read makes sure the check ran while values existed.
    EXPECT_GT(reads, 0);

    // Every value and every sub-key of both writers is there, whole.
    std::set<QByteArray> expectedKeys;
    for (const QByteArray& tag : tags) {
        for (int round = 0; round < kRounds; ++round) {
            const QByteArray name = tag + '-' + QByteArray::number(round);
            EXPECT_EQ(text(race, name.constData()), racePayload(tag, round) + '\0') << name.constData();
            expectedKeys.insert(name);
        }
    }
    const QList<QByteArray> keys = subKeys(race);
    EXPECT_EQ(std::set<QByteArray>(keys.begin(), keys.end()), expectedKeys);
    // The size check also catches a name listed twice, which comparing sets would hide.
    EXPECT_EQ(keys.size(), 2 * kRounds);
    const QByteArray last = text(race, "shared");
    // Each writer writes "shared" last in its final round, so the remaining value is that round's
    // payload from one of the two writers.
    EXPECT_TRUE(last == racePayload(tags[0], kRounds - 1) + '\0'
                || last == racePayload(tags[1], kRounds - 1) + '\0');
    RegCloseKey(race);
}

TEST(RegistryStress, ThreeProcessesWritingTenThousandValuesEachLoseNothing)
{
    // Every write commits and syncs on its own; on tmpfs that costs nothing, and
    // the locking between the writers, which is what this is about, is the same.
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    QTemporaryDir dir(base + QStringLiteral("/haulwise-registry-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("registry.sqlite"));
    constexpr int kValues = 10000;
    // Three writers each put 10000 values under one key, each in its own write. Afterwards every
    // value must read back whole, and the file must pass SQLite's integrity check.
    const QByteArray tags[3] = {"one", "two", "three"};

    // Points this process at the stress file, so the reads below go to the file the writers fill.
    ScopedDatabase db(path);
    QProcess writers[3];
    for (int i = 0; i < 3; ++i) {
        writers[i].setProcessEnvironment(childEnvironment(path, false));
        writers[i].start(QStringLiteral(REGISTRY_WRITER),
                         {QStringLiteral("values"), QString::fromLatin1(tags[i]), QString::number(kValues)});
    }
    for (QProcess& w : writers) {
        ASSERT_TRUE(w.waitForStarted(60000));
    }
    for (QProcess& w : writers) {
        ASSERT_TRUE(w.waitForFinished(280000)) << "writer still running";
        EXPECT_EQ(w.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(w.exitCode(), 0) << w.readAllStandardError().constData();
    }

    HKEY key = 0;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Stress", 0, KEY_READ, &key), ERROR_SUCCESS);
    int whole = 0;
    QList<QByteArray> bad;
    for (const QByteArray& tag : tags) {
        for (int i = 0; i < kValues; ++i) {
            const QByteArray name = tag + '-' + QByteArray::number(i);
            // Counts whole values and keeps at most ten bad names for the failure message.
            if (text(key, name.constData()) == racePayload(tag, i) + '\0')
                ++whole;
            else if (bad.size() < 10)
                bad << name;
        }
    }
    EXPECT_TRUE(bad.isEmpty()) << "lost or torn, first ones: " << bad.join(' ').constData();
    RegCloseKey(key);
    EXPECT_EQ(whole, 3 * kValues);

    // Nothing else may have the file open while checking it.
    registry::closeDatabase();
    sqlite3* check = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(path).constData(), &check, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto scalar = [check](const char* sql) { return sqlScalar(check, sql); };
    EXPECT_EQ(scalar("PRAGMA integrity_check"), "ok");
    // The fresh database holds no other values, so exactly 30000 rows means none was stored twice
    // and none is extra.
    EXPECT_EQ(scalar("SELECT count(*) FROM vals"), QByteArray::number(3 * kValues)) << "no value twice, none extra";
    sqlite3_close(check);
}

} // namespace

#include "platform/registry/RegistryStore.h"

#include "platform/shell/FileSystem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace registry {

using namespace win32;
using KeyId = Store::KeyId;

namespace {

// Writers of other processes are waited for this long before a call gives up.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kSchemaVersion = 1;

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " fold TEXT NOT NULL,"
    " type INTEGER NOT NULL,"
    " data,"
    " PRIMARY KEY(key, fold)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
    " (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'),"
    " (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
    " (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine');"
    "PRAGMA user_version = 1;";

// Names match without regard to case, as on Windows.
QByteArray fold(const QByteArray& name)
{
    // Plain ASCII folds to its lower case; spares the Unicode tables the
    // memory they take in a short-lived process.
    if (std::all_of(name.cbegin(), name.cend(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return name.toLower();
    return QString::fromUtf8(name).toCaseFolded().toUtf8();
}

LONG fromSqlite(int rc)
{
    return (rc & 0xff) == SQLITE_READONLY ? ERROR_ACCESS_DENIED : ERROR_REGISTRY_IO_FAILED;
}

class Statement
{
public:
    Statement(sqlite3* db, const char* sql)
    {
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value)
    {
        keep(sqlite3_bind_int64(m_stmt, index, value));
        return *this;
    }
    Statement& bindText(int index, const QByteArray& text)
    {
        keep(sqlite3_bind_text(m_stmt, index, text.constData(), int(text.size()),
                               SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bindBlob(int index, const QByteArray& bytes)
    {
        // A null pointer would bind NULL; an empty value stays a zero-length blob.
        keep(bytes.isEmpty() ? sqlite3_bind_zeroblob(m_stmt, index, 0)
                             : sqlite3_bind_blob(m_stmt, index, bytes.constData(),
                                                 int(bytes.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step()
    {
        if (m_rc != SQLITE_OK)
            return m_rc;
        return sqlite3_step(m_stmt);
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(m_stmt, col); }
    QByteArray bytes(int col) const
    {
        const void* p = sqlite3_column_blob(m_stmt, col);
        return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_stmt, col));
    }

private:
    void keep(int rc)
    {
        if (m_rc == SQLITE_OK)
            m_rc = rc;
    }
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

// One call, one transaction. A write takes the write lock at the start, so it
// never has to upgrade a read snapshot that another writer made stale.
class Transaction
{
public:
    Transaction(sqlite3* db, bool write) : m_db(db)
    {
        m_rc = sqlite3_exec(db, write ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr);
        m_open = m_rc == SQLITE_OK;
    }
    ~Transaction()
    {
        if (m_open)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    int begun() const { return m_rc; }
    int commit()
    {
        int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK)
            m_open = false;
        return rc;
    }

private:
    sqlite3* m_db;
    int m_rc;
    bool m_open;
};

// Status of a key id: SUCCESS, KEY_DELETED, or an I/O failure.
LONG keyState(sqlite3* db, KeyId key)
{
    Statement s(db, "SELECT 1 FROM keys WHERE id = ?1");
    s.bind(1, key);
    int rc = s.step();
    if (rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : fromSqlite(rc);
}

// Follows names from an existing base as far as they exist; *depth tells how far.
LONG walk(sqlite3* db, KeyId base, const QByteArrayList& names, KeyId* last, qsizetype* depth)
{
    *last = base;
    *depth = 0;
    for (const QByteArray& name : names) {
        Statement s(db, "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2");
        s.bind(1, *last).bindText(2, fold(name));
        const int rc = s.step();
        if (rc == SQLITE_DONE)
            return ERROR_SUCCESS;
        if (rc != SQLITE_ROW)
            return fromSqlite(rc);
        *last = s.integer(0);
        ++*depth;
    }
    return ERROR_SUCCESS;
}

LONG done(Statement& s)
{
    const int rc = s.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : fromSqlite(rc);
}

int execScalar(sqlite3* db, const char* sql, QByteArray* text)
{
    Statement s(db, sql);
    int rc = s.step();
    if (rc == SQLITE_ROW) {
        *text = s.bytes(0);
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_ERROR : rc;
}

bool hasSchema(sqlite3* db)
{
    Statement s(db, "PRAGMA user_version");
    return s.step() == SQLITE_ROW && s.integer(0) >= kSchemaVersion;
}

bool readOnlyByEnvironment()
{
    const QByteArray v = qgetenv("HAULWISE_REGISTRY_READONLY");
    return !v.isEmpty() && v != "0";
}

} // namespace

QString defaultDatabasePath()
{
    const QString explicitPath = qEnvironmentVariable("HAULWISE_REGISTRY");
    if (!explicitPath.isEmpty())
        return QFileInfo(explicitPath).absoluteFilePath();
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/haulwise/registry.sqlite");
}

QString databasePath() { return Store::instance().path(); }
bool isReadOnly() { return Store::instance().readOnly(); }
void useDatabase(const QString& path, Access access) { Store::instance().use(path, access); }
void closeDatabase() { Store::instance().close(); }

Store& Store::instance()
{
    static Store store;
    return store;
}

Store::~Store() { closeLocked(); }

KeyId Store::rootId(HKEY root)
{
    switch (root) {
    case HKEY_CLASSES_ROOT: return 1;
    case HKEY_CURRENT_USER: return 2;
    case HKEY_LOCAL_MACHINE: return 3;
    default: return 0;
    }
}

void Store::use(const QString& path, Access access)
{
    std::lock_guard lock(m_mutex);
    closeLocked();
    m_path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    m_access = access;
    ++m_generation;
}

void Store::close()
{
    std::lock_guard lock(m_mutex);
    closeLocked();
}

QString Store::path()
{
    std::lock_guard lock(m_mutex);
    return m_path.isEmpty() ? defaultDatabasePath() : m_path;
}

bool Store::readOnly()
{
    std::lock_guard lock(m_mutex);
    ensureOpen();
    return m_readOnly;
}

std::uint64_t Store::generation()
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

void Store::closeLocked()
{
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_readOnly = false;
    m_empty = false;
}

namespace {

sqlite3* connect(const char* name, int flags)
{
    // SQLite would carve each connection's first pages out of a block of 20 it
    // fills at once; the registry reads a handful, and a short-lived process
    // (the helper's relay) would pay for the rest in memory and page faults.
    // Pages are allocated one by one instead. Possible only before SQLite is
    // set up, so once, before the first connection.
    static const int pageCacheSet = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    (void)pageCacheSet;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(name, &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    return db;
}

bool createSchema(sqlite3* db)
{
    Transaction t(db, true);
    return t.begun() == SQLITE_OK && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK
           && t.commit() == SQLITE_OK;
}

} // namespace

// Opens on first use and again after a failed attempt. A missing or unusable
// file in read-only use is an empty registry (in memory) until it turns up.
bool Store::ensureOpen()
{
    if (m_db && !m_empty)
        return true;
    closeLocked();
    const QString path = m_path.isEmpty() ? defaultDatabasePath() : m_path;
    const QByteArray file = QFile::encodeName(path);
    bool readOnly = m_access == Access::ReadOnly || readOnlyByEnvironment();
    if (!readOnly) {
        // Created here, before any connection, so that it gets mode 0600 (the
        // journal files take the file's mode).
        shell::MakeFolderPath(QFile::encodeName(QFileInfo(path).absolutePath()), 0700);
        const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        readOnly = ::access(file.constData(), W_OK) != 0;
    }
    m_readOnly = readOnly;
    m_db = readOnly ? openReadOnly(file) : openReadWrite(file);
    if (!m_db && readOnly) {
        m_db = connect(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
        if (m_db && !createSchema(m_db))
            closeLocked();
        m_empty = m_db != nullptr;
        m_readOnly = true;
    }
    return m_db != nullptr;
}

sqlite3* Store::openReadWrite(const QByteArray& file)
{
    sqlite3* db = connect(file.constData(), SQLITE_OPEN_READWRITE);
    if (!db)
        return nullptr;
    // Switching to WAL needs a moment alone with the file; another program may
    // be doing the same on first use.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    bool wal = false;
    for (;;) {
        QByteArray mode;
        const int rc = execScalar(db, "PRAGMA journal_mode = WAL", &mode);
        wal = rc == SQLITE_OK && mode.toLower() == "wal";
        const int primary = rc & 0xff;
        if (wal || (primary != SQLITE_BUSY && primary != SQLITE_LOCKED)
            || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!wal || !(hasSchema(db) || createSchema(db))) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    return db;
}

sqlite3* Store::openReadOnly(const QByteArray& file)
{
    if (::access(file.constData(), R_OK) != 0)
        return nullptr;
    sqlite3* db = connect(file.constData(), SQLITE_OPEN_READONLY);
    if (db && hasSchema(db))
        return db;
    sqlite3_close_v2(db);
    // A WAL database needs its shared-memory file, which a folder we may not
    // write cannot get. With no write-ahead log beside it nobody is writing (no
    // writer could create one), so the file can be read as it stands.
    if (::access((file + "-wal").constData(), F_OK) == 0)
        return nullptr;
    const QByteArray uri =
        "file:" + QUrl::toPercentEncoding(QString::fromLocal8Bit(file), "/") + "?immutable=1";
    db = connect(uri.constData(), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    if (db && hasSchema(db))
        return db;
    sqlite3_close_v2(db);
    return nullptr;
}

template <typename Body>
LONG Store::transact(KeyId key, bool write, Body body)
{
    std::lock_guard lock(m_mutex);
    if (!ensureOpen())
        return ERROR_REGISTRY_IO_FAILED;
    const bool writing = write && !m_readOnly;
    Transaction t(m_db, writing);
    if (t.begun() != SQLITE_OK)
        return fromSqlite(t.begun());
    LONG rc = keyState(m_db, key);
    if (rc == ERROR_SUCCESS)
        rc = body(writing);
    if (rc == ERROR_SUCCESS && writing) {
        const int committed = t.commit();
        if (committed != SQLITE_OK)
            rc = fromSqlite(committed);
    }
    return rc;
}

LONG Store::openKey(KeyId base, const QByteArrayList& names, KeyId* result)
{
    return transact(base, false, [&](bool) {
        qsizetype depth = 0;
        const LONG rc = walk(m_db, base, names, result, &depth);
        return rc == ERROR_SUCCESS && depth < names.size() ? ERROR_FILE_NOT_FOUND : rc;
    });
}

LONG Store::createKey(KeyId base, const QByteArrayList& names, bool allowCreate, KeyId* result,
                      bool* created)
{
    *created = false;
    // The key is nearly always there already: found with a read, a program
    // that only keeps its settings as they are never takes the write lock.
    if (allowCreate && openKey(base, names, result) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return transact(base, allowCreate, [&](bool writing) {
        qsizetype depth = 0;
        LONG rc = walk(m_db, base, names, result, &depth);
        if (rc != ERROR_SUCCESS || depth == names.size())
            return rc;
        if (!writing)
            return ERROR_ACCESS_DENIED;
        for (qsizetype i = depth; i < names.size(); ++i) {
            Statement s(m_db, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
            s.bind(1, *result).bindText(2, names[i]).bindText(3, fold(names[i]));
            if ((rc = done(s)) != ERROR_SUCCESS)
                return rc;
            *result = sqlite3_last_insert_rowid(m_db);
        }
        *created = true;
        return ERROR_SUCCESS;
    });
}

LONG Store::deleteKey(KeyId base, const QByteArrayList& names)
{
    return transact(base, true, [&](bool writing) {
        KeyId target = 0;
        qsizetype depth = 0;
        LONG rc = walk(m_db, base, names, &target, &depth);
        if (rc != ERROR_SUCCESS)
            return rc;
        if (depth < names.size())
            return ERROR_FILE_NOT_FOUND;
        if (isRoot(target) || !writing)
            return ERROR_ACCESS_DENIED;
        Statement children(m_db, "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1");
        children.bind(1, target);
        const int step = children.step();
        if (step == SQLITE_ROW)
            return ERROR_ACCESS_DENIED;
        if (step != SQLITE_DONE)
            return fromSqlite(step);
        for (const char* sql : {"DELETE FROM vals WHERE key = ?1", "DELETE FROM keys WHERE id = ?1"}) {
            Statement s(m_db, sql);
            s.bind(1, target);
            if ((rc = done(s)) != ERROR_SUCCESS)
                return rc;
        }
        return ERROR_SUCCESS;
    });
}

LONG Store::queryValue(KeyId key, const QByteArray& name, DWORD* type, QByteArray* data)
{
    return transact(key, false, [&](bool) {
        Statement s(m_db, "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2");
        s.bind(1, key).bindText(2, fold(name));
        const int step = s.step();
        if (step != SQLITE_ROW)
            return step == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : fromSqlite(step);
        *type = DWORD(s.integer(0));
        if (*type == REG_DWORD) {
            *data = win32::DwordBytes(DWORD(s.integer(1)));
        } else {
            *data = s.bytes(1);
            if (*type == REG_SZ)
                data->append('\0');
        }
        return ERROR_SUCCESS;
    });
}

LONG Store::setValue(KeyId key, const QByteArray& name, DWORD type, const QByteArray& data)
{
    // A value written again as it stands (the helper's own path at every
    // start) leaves the file alone: a read tells, and no write lock is taken.
    if (!readOnly()) {
        DWORD storedType = REG_NONE;
        QByteArray stored;
        QByteArray wanted = type == REG_DWORD ? win32::DwordBytes(win32::DwordFromBytes(data)) : data;
        if (type == REG_SZ)
            wanted.append('\0');
        if (queryValue(key, name, &storedType, &stored) == ERROR_SUCCESS && storedType == type && stored == wanted)
            return ERROR_SUCCESS;
    }
    return transact(key, true, [&](bool writing) {
        if (!writing)
            return ERROR_ACCESS_DENIED;
        // The name keeps the case it was first written in.
        Statement s(m_db,
                    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                    " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
        s.bind(1, key).bindText(2, name).bindText(3, fold(name)).bind(4, type);
        if (type == REG_SZ) {
            s.bindText(5, data);
        } else if (type == REG_DWORD) {
            s.bind(5, std::int64_t(win32::DwordFromBytes(data)));
        } else {
            s.bindBlob(5, data);
        }
        return done(s);
    });
}

LONG Store::deleteValue(KeyId key, const QByteArray& name)
{
    return transact(key, true, [&](bool writing) {
        if (!writing)
            return ERROR_ACCESS_DENIED;
        Statement s(m_db, "DELETE FROM vals WHERE key = ?1 AND fold = ?2");
        s.bind(1, key).bindText(2, fold(name));
        const LONG rc = done(s);
        return rc == ERROR_SUCCESS && sqlite3_changes(m_db) == 0 ? ERROR_FILE_NOT_FOUND : rc;
    });
}

LONG Store::enumKey(KeyId key, DWORD index, QByteArray* name)
{
    return transact(key, false, [&](bool) {
        Statement s(m_db,
                    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold, id LIMIT 1 OFFSET ?2");
        s.bind(1, key).bind(2, std::int64_t(index));
        const int step = s.step();
        if (step != SQLITE_ROW)
            return step == SQLITE_DONE ? ERROR_NO_MORE_ITEMS : fromSqlite(step);
        *name = s.bytes(0);
        return ERROR_SUCCESS;
    });
}

} // namespace registry

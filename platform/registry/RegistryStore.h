#pragma once

#include "platform/registry/WinReg.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

#include <cstdint>
#include <mutex>

struct sqlite3;

// The registry of all Haulwise programs of one user: one SQLite file, used by
// several processes at once. Each call is one transaction, so a reader never
// sees half a write and concurrent writers lose nothing.
//
// Where the file lives: $HAULWISE_REGISTRY when set, else
// $XDG_CONFIG_HOME/haulwise/registry.sqlite, else ~/.config/haulwise/registry.sqlite.
// It is created with mode 0600 in a folder created with mode 0700.
//
// Read-only use: when the file (or, before it exists, its folder) is not
// writable by access(2), or HAULWISE_REGISTRY_READONLY=1 is set, the file is
// opened read-only: keys open for reading, any write access is denied. Root
// passes access(2) write tests, so the variable (or useDatabase's ReadOnly)
// is how a read-only registry is had under root, in tests and deployments alike.
// A missing file in read-only use is an empty registry.
namespace registry {

enum class Access { Auto, ReadOnly };

// The path the environment names.
QString defaultDatabasePath();
// The path in use.
QString databasePath();
// Whether writes are refused (opens the database when needed).
bool isReadOnly();
// Switches to another file (an empty path: the environment's); open keys of
// this process become invalid. For tests and tools.
void useDatabase(const QString& path, Access access = Access::Auto);
// Closes the connection; the next call opens it again and open keys stay valid.
void closeDatabase();

// Key-level operations behind the win32 calls. Keys are numbered rows; a
// number is never used again, so a key deleted meanwhile is told apart from
// one created again under the same path. Paths are relative to a key and
// already split into names.
class Store
{
public:
    using KeyId = std::int64_t;
    using LONG = win32::LONG;
    using DWORD = win32::DWORD;

    static Store& instance();

    // Fixed ids of the three roots.
    static KeyId rootId(win32::HKEY root);
    static bool isRoot(KeyId key) { return key >= 1 && key <= 3; }

    void use(const QString& path, Access access);
    void close();
    QString path();
    bool readOnly();
    // Counts database switches; open keys belong to one generation.
    std::uint64_t generation();

    LONG openKey(KeyId base, const QByteArrayList& names, KeyId* result);
    // Creates what is missing when allowCreate; else a missing key answers ACCESS_DENIED.
    LONG createKey(KeyId base, const QByteArrayList& names, bool allowCreate, KeyId* result,
                   bool* created);
    LONG deleteKey(KeyId base, const QByteArrayList& names);
    LONG queryValue(KeyId key, const QByteArray& name, DWORD* type, QByteArray* data);
    LONG setValue(KeyId key, const QByteArray& name, DWORD type, const QByteArray& data);
    LONG deleteValue(KeyId key, const QByteArray& name);
    LONG enumKey(KeyId key, DWORD index, QByteArray* name);

private:
    Store() = default;
    ~Store();
    bool ensureOpen();
    sqlite3* openReadWrite(const QByteArray& file);
    sqlite3* openReadOnly(const QByteArray& file);
    void closeLocked();
    // One transaction on an existing key; body(writing) runs inside it and a
    // writing body is committed when it answers ERROR_SUCCESS.
    template <typename Body>
    LONG transact(KeyId key, bool write, Body body);

    std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    QString m_path;          // empty: the environment's
    Access m_access = Access::Auto;
    bool m_readOnly = false; // of the last attempt to open
    bool m_empty = false;    // m_db is an empty stand-in for a missing file
    std::uint64_t m_generation = 0;
};

} // namespace registry

#pragma once

#include "platform/registry/RegistryStore.h"
#include "platform/registry/WinReg.h"

#include <QString>

namespace registry {

// Uses a database for the life of a scope, then goes back to the environment's.
class ScopedDatabase
{
public:
    explicit ScopedDatabase(const QString& path, Access access = Access::Auto)
    {
        useDatabase(path, access);
    }
    ~ScopedDatabase() { useDatabase(QString()); }
    ScopedDatabase(const ScopedDatabase&) = delete;
    ScopedDatabase& operator=(const ScopedDatabase&) = delete;
};

// The key can be opened for reading in the database in use.
inline bool keyExists(win32::HKEY root, const QString& key)
{
    win32::HKEY h = 0;
    const bool ok = win32::RegOpenKeyExA(root, key.toLocal8Bit().constData(), 0, win32::KEY_READ, &h) == 0;
    if (ok)
        win32::RegCloseKey(h);
    return ok;
}

} // namespace registry

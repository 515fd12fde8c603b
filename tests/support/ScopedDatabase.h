#pragma once

#include "platform/registry/RegistryStore.h"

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

} // namespace registry

#pragma once

#include "platform/net/HostMap.h"

namespace net {

// Edits the program's host map through its one entry point, the map text.
namespace TestHostMap {
void set(const QString& host, const QString& targetHost, quint16 targetPort = 0);
void remove(const QString& host);
void clear();
} // namespace TestHostMap

// Maps a host name to a loopback port for the life of a scope.
class ScopedHostMapping
{
public:
    ScopedHostMapping(const QString& host, quint16 loopbackPort) : m_host(host)
    {
        TestHostMap::set(host, QStringLiteral("127.0.0.1"), loopbackPort);
    }
    ~ScopedHostMapping() { TestHostMap::remove(m_host); }
    ScopedHostMapping(const ScopedHostMapping&) = delete;
    ScopedHostMapping& operator=(const ScopedHostMapping&) = delete;

private:
    QString m_host;
};

} // namespace net

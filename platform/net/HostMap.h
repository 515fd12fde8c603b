#pragma once

#include <QString>

namespace net {

// Where a connection to a host name and port really goes. Tests and benchmarks
// point a service's host at a loopback server; what is sent (the address in
// the request, the Host header) never changes.
// Entries come from HAULWISE_HOSTS="host=127.0.0.1:port,host2=127.0.0.1:port2"
// (read once, on first use) or from load(). A host is matched without
// regard to letter case; an entry without a port keeps the caller's port.
class HostMap
{
public:
    struct Target
    {
        QString host;
        quint16 port;
    };

    static Target resolve(const QString& host, quint16 port);

    // With HAULWISE_LOOPBACK_ONLY=1 in the environment (every test run), a
    // target that is not a loopback address is refused before any name is
    // looked up, so a forgotten mapping never reaches out of the machine.
    static bool refused(const Target& target);

    // Replaces the map with entries in the environment variable's syntax.
    static void load(const QString& text);
    // The map in the same syntax.
    static QString text();
};

} // namespace net

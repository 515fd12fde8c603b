/*
 * Keeps one mutex-guarded table that maps lower-cased host names to a target host and an optional
 * port. The table is filled lazily from HAULWISE_HOSTS on the first resolve or text. load replaces
 * it outright and marks the environment as read. resolve returns the caller's host and port when
 * no entry matches. refused applies the loopback-only rule, and text writes the table back in the
 * same syntax.
 */
#include "platform/net/HostMap.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>

namespace net {
namespace {

struct Entry
{
    QString host;
    // Port 0 means the entry gave none, and resolve then keeps the caller's port.
    quint16 port = 0;
};

struct Map
{
    QMutex mutex;
    QHash<QString, Entry> entries;
    // Set once the environment has been read, or load has replaced the map, so the variable is
    // parsed at most once.
    bool envRead = false;
};

Map& map()
{
    static Map m;
    return m;
}

void parseInto(QHash<QString, Entry>& out, const QString& text)
{
    const QStringList items = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& raw : items) {
        const QString item = raw.trimmed();
        const int eq = item.indexOf(QLatin1Char('='));
        // An item with no '=' or with nothing before it is skipped.
        if (eq <= 0)
            continue;
        const QString from = item.left(eq).trimmed().toLower();
        const QString to = item.mid(eq + 1).trimmed();
        Entry e;
        // The port follows the last colon, unless that colon is inside an IPv6 "[...]".
        const int colon = to.lastIndexOf(QLatin1Char(':'));
        const int bracket = to.lastIndexOf(QLatin1Char(']'));
        bool ok = false;
        const uint port = colon > bracket ? to.mid(colon + 1).toUInt(&ok) : 0;
        // A port that is not a number or is out of range leaves the whole text as the host.
        if (ok && port > 0 && port < 65536) {
            e.host = to.left(colon);
            e.port = quint16(port);
        } else {
            e.host = to;
        }
        if (e.host.startsWith(QLatin1Char('[')) && e.host.endsWith(QLatin1Char(']')))
            e.host = e.host.mid(1, e.host.size() - 2);
        // A repeated name replaces the earlier entry, since QHash::insert overwrites.
        if (!from.isEmpty() && !e.host.isEmpty())
            out.insert(from, e);
    }
}

void readEnvLocked(Map& m)
{
    if (m.envRead)
        return;
    m.envRead = true;
    parseInto(m.entries, qEnvironmentVariable("HAULWISE_HOSTS"));
}

} // namespace

HostMap::Target HostMap::resolve(const QString& host, quint16 port)
{
    Map& m = map();
    QMutexLocker lock(&m.mutex);
    readEnvLocked(m);
    const auto it = m.entries.constFind(host.toLower());
    if (it == m.entries.constEnd())
        return {host, port};
    return {it->host, it->port ? it->port : port};
}

void HostMap::load(const QString& text)
{
    Map& m = map();
    QMutexLocker lock(&m.mutex);
    // With envRead set, a later resolve never merges HAULWISE_HOSTS into the loaded map.
    m.envRead = true;
    m.entries.clear();
    parseInto(m.entries, text);
}

bool HostMap::refused(const Target& target)
{
    // Static, so the variable is read once per process.
    static const bool loopbackOnly = qEnvironmentVariableIntValue("HAULWISE_LOOPBACK_ONLY") == 1;
    if (!loopbackOnly)
        return false;
    const QHostAddress address(target.host);
    // Only "localhost" by name or a literal loopback address passes; any other name is refused
    // without being looked up.
    const bool loopback = target.host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
                          || (!address.isNull() && address.isLoopback());
    return !loopback;
}

QString HostMap::text()
{
    Map& m = map();
    QMutexLocker lock(&m.mutex);
    readEnvLocked(m);
    QStringList items;
    for (auto it = m.entries.constBegin(); it != m.entries.constEnd(); ++it) {
        // IPv6 hosts get their brackets back so the port's colon stays unambiguous; the items are
        // sorted so the output does not depend on hash order.
        QString target = it->host.contains(QLatin1Char(':')) ? QLatin1Char('[') + it->host + QLatin1Char(']') : it->host;
        if (it->port)
            target += QLatin1Char(':') + QString::number(it->port);
        items.append(it.key() + QLatin1Char('=') + target);
    }
    items.sort();
    return items.join(QLatin1Char(','));
}

} // namespace net

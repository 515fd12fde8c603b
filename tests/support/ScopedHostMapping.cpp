/*
 * Edits the host map by rebuilding its whole text, a comma-separated list of host=target items,
 * and reloading it with HostMap::load. Each edit first reads the current text back through
 * HostMap::text.
 */
#include "tests/support/ScopedHostMapping.h"

#include <QStringList>

namespace net::TestHostMap {
namespace {

QStringList without(const QString& host)
{
    QStringList kept;
    const QString key = host.toLower() + QLatin1Char('=');
    // Items are compared with the lowercased host plus '=', and SkipEmptyParts drops empty items
    // left by doubled commas.
    for (const QString& item : HostMap::text().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!item.startsWith(key))
            kept.append(item);
    }
    return kept;
}

} // namespace

void set(const QString& host, const QString& targetHost, quint16 targetPort)
{
    QStringList items = without(host);
    // An IPv6 target is bracketed, so ::1 with port 8080 becomes [::1]:8080. A port of 0 adds no
    // port part.
    QString target = targetHost.contains(QLatin1Char(':')) ? QLatin1Char('[') + targetHost + QLatin1Char(']') : targetHost;
    if (targetPort)
        target += QLatin1Char(':') + QString::number(targetPort);
    // Removing the old item first keeps one item per host, and the new one goes last.
    items.append(host.toLower() + QLatin1Char('=') + target);
    HostMap::load(items.join(QLatin1Char(',')));
}

void remove(const QString& host)
{
    HostMap::load(without(host).join(QLatin1Char(',')));
}

void clear()
{
    HostMap::load(QString());
}

} // namespace net::TestHostMap

#pragma once

#include <QByteArray>
#include <QFile>

namespace testsupport {

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"), -1 when unknown.
inline long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace testsupport

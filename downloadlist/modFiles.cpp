#include "downloadlist/modFiles.h"
#include "platform/shell/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Digits only, small enough to count on from.
bool readCounter(const QString& text, qint64* value)
{
    if (text.isEmpty() || text.size() > 18)
        return false;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    *value = text.toLongLong();
    return true;
}

QString nextBaseName(const QString& base)
{
    const qsizetype first = base.indexOf(u'_');
    if (first < 0)
        return base + QStringLiteral("_1");
    const qsizetype second = base.indexOf(u'_', first + 1);
    const QString counter = second < 0 ? base.mid(first + 1) : base.mid(first + 1, second - first - 1);
    qint64 n = 0;
    if (readCounter(counter, &n))
        return base.left(first) + u'_' + QString::number(n + 1);
    return base + QStringLiteral("_1");
}

// Free for a download: nothing there, or an empty file to reuse.
bool isFree(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    return info.isFile() && info.size() == 0;
}

} // namespace

namespace modFiles {

bool CreateFolderPath(const QString& path)
{
    if (path.isEmpty() || !path.startsWith(u'/'))
        return false;
    return shell::MakeFolderPath(QFile::encodeName(path), 0777);
}

QString GetUniqueFileName(QString& path)
{
    while (!isFree(path)) {
        const qsizetype slash = path.lastIndexOf(u'/');
        const QString folder = slash < 0 ? QString() : path.left(slash + 1);
        const QString file = path.mid(slash + 1);
        const qsizetype dot = file.lastIndexOf(u'.');
        const QString base = dot < 0 ? file : file.left(dot);
        const QString ext = dot < 0 ? QString() : file.mid(dot + 1);
        path = folder + nextBaseName(base) + (ext.isEmpty() ? QString() : u'.' + ext);
    }
    return path;
}

QString GetUniqueFileName(const QString& path)
{
    QString candidate = path;
    return GetUniqueFileName(candidate);
}

} // namespace modFiles

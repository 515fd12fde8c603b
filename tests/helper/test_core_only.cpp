// What shows no window loads no widgets: the helper program (its link relay
// runs at every caught navigation), the native-messaging host Firefox starts
// for each link and the catcher plug-in (loaded into every browser window)
// need neither Qt Widgets nor Qt Gui (nor the D-Bus library Qt Gui brings) at
// load time, through our own libraries either.
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

struct DynamicSection
{
    QStringList needed;
    QStringList searchPath; // RUNPATH or RPATH, $ORIGIN resolved
};

DynamicSection readDynamicSection(const QString& file)
{
    QProcess readelf;
    readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), QStringLiteral("-W"), file});
    EXPECT_TRUE(readelf.waitForFinished(60000)) << "readelf did not end";
    EXPECT_EQ(readelf.exitCode(), 0) << readelf.readAllStandardError().toStdString();
    DynamicSection section;
    static const QRegularExpression entry(QStringLiteral(R"(\((NEEDED|RUNPATH|RPATH)\)\s+\S+[^\[]*\[(.*)\])"));
    for (const QString& line : QString::fromLocal8Bit(readelf.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = entry.match(line);
        if (!m.hasMatch())
            continue;
        if (m.captured(1) == QLatin1String("NEEDED")) {
            section.needed << m.captured(2);
        } else {
            for (QString dir : m.captured(2).split(u':', Qt::SkipEmptyParts))
                section.searchPath << dir.replace(QStringLiteral("$ORIGIN"), QFileInfo(file).absolutePath());
        }
    }
    return section;
}

// Every library the file needs at load time, following the ones found on its
// own search path (our libraries in the build tree); system libraries are
// listed but not followed.
QStringList neededClosure(const QString& file)
{
    QStringList all;
    QSet<QString> seen;
    QStringList todo{file};
    while (!todo.isEmpty()) {
        const QString current = todo.takeFirst();
        const DynamicSection section = readDynamicSection(current);
        for (const QString& name : section.needed) {
            all << name + QStringLiteral(" (from ") + QFileInfo(current).fileName() + u')';
            for (const QString& dir : section.searchPath) {
                const QString candidate = QDir(dir).filePath(name);
                if (QFileInfo::exists(candidate) && !seen.contains(candidate)) {
                    seen.insert(candidate);
                    todo << candidate;
                    break;
                }
            }
        }
    }
    return all;
}

TEST(CoreOnly, NeitherTheHelperNorTheCatcherNeedsWidgetsOrGui)
{
    for (const char* file : {HELPER_PROGRAM, HOST_PROGRAM, BHO_LIBRARY}) {
        SCOPED_TRACE(file);
        const QStringList needed = neededClosure(QString::fromLocal8Bit(file));
        // The core itself is among them, or the check below proves nothing.
        EXPECT_FALSE(needed.filter(QStringLiteral("libhaulwise_platform.so")).isEmpty())
            << needed.join(u'\n').toStdString();
        EXPECT_FALSE(needed.filter(QStringLiteral("libQt6Core.so")).isEmpty());
        for (const char* forbidden : {"libQt6Widgets", "libQt6Gui", "libQt6DBus", "libhaulwise_platform_desktop"})
            EXPECT_TRUE(needed.filter(QLatin1String(forbidden)).isEmpty())
                << needed.filter(QLatin1String(forbidden)).join(u'\n').toStdString();
    }
}

} // namespace

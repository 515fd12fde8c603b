// A test program started from a shell that holds the program's variables
// (HAULWISE_*) drops them, and so do the children it starts: no test works on
// the developer's settings, list, running copy or message log, nor talks to
// the hosts they name.
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(TestEnvironment, ProgramVariablesFromOutsideReachNeitherTheTestsNorTheirChildren)
{
    // Stands for the developer's own folders.
    QTemporaryDir own;
    ASSERT_TRUE(own.isValid());
    const QString home = own.path();
    const std::pair<QString, QString> harmful[] = {
        {QStringLiteral("HAULWISE_REGISTRY"), home + QStringLiteral("/registry.sqlite")},
        {QStringLiteral("HAULWISE_REGISTRY_READONLY"), QStringLiteral("1")},
        {QStringLiteral("HAULWISE_DATA_DIR"), home + QStringLiteral("/data")},
        {QStringLiteral("HAULWISE_RUNTIME_DIR"), home + QStringLiteral("/runtime")},
        {QStringLiteral("HAULWISE_MSGBOX_LOG"), home + QStringLiteral("/boxes.log")},
        {QStringLiteral("HAULWISE_HOSTS"), QStringLiteral("rapidshare.com=127.0.0.1:9")},
        {QStringLiteral("HAULWISE_LOOPBACK_ONLY"), QStringLiteral("0")},
        // Whatever the program reads later goes the same way.
        {QStringLiteral("HAULWISE_SOME_LATER_SETTING"), home + QStringLiteral("/later")},
    };
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : harmful)
        env.insert(name, value);
    // The developer's switch for one test's picture.
    env.insert(QStringLiteral("HAULWISE_UPDATE_SCREENSHOT"), QStringLiteral("1"));

    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(HAULWISE_ENVIRONMENT_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(60000)) << probe.errorString().toStdString();
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    ASSERT_EQ(probe.exitCode(), 0) << out.toStdString() << probe.readAllStandardError().toStdString();

    QMap<QString, QString> seen[2]; // the test, its child
    for (const QString& line : out.split(u'\n')) {
        const int who = line.startsWith(QLatin1String("test ")) ? 0 : line.startsWith(QLatin1String("child ")) ? 1 : -1;
        const QString entry = line.mid(line.indexOf(u' ') + 1);
        const int eq = entry.indexOf(u'=');
        if (who >= 0 && eq > 0)
            seen[who].insert(entry.left(eq), entry.mid(eq + 1));
    }
    ASSERT_FALSE(seen[0].isEmpty()) << out.toStdString();
    ASSERT_FALSE(seen[1].isEmpty()) << out.toStdString();
    for (int who : {0, 1}) {
        const char* whose = who == 0 ? "the test's" : "its child's";
        for (const auto& [name, value] : harmful)
            EXPECT_NE(seen[who].value(name).toStdString(), value.toStdString()) << whose << ' ' << name.toStdString();
    }
    // Nor what a test sets for itself.
    for (auto it = seen[1].cbegin(); it != seen[1].cend(); ++it)
        EXPECT_NE(it->toStdString(), "set by the test for itself") << "its child's " << it.key().toStdString();
    EXPECT_EQ(seen[0].value(QStringLiteral("HAULWISE_UPDATE_SCREENSHOT")).toStdString(), "1")
        << "the developer's switch stays";
}

} // namespace

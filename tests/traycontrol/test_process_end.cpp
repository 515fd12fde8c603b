// Processes that register a window message before they make a window, as the
// tray control does, end cleanly: the window layer's per-process objects are
// shut down in one order, whichever of them was reached first.

#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(ProcessEnd, RegisteringAMessageFirstStillEndsCleanly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString registry = dir.filePath(QStringLiteral("registry.sqlite"));
    struct Case
    {
        const char* name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"a message, then a window", {QStringLiteral("message"), QStringLiteral("1")}},
        {"a message, then more windows than a block holds", {QStringLiteral("message"), QStringLiteral("5000")}},
        {"the tray control's Create with owner 0", {QStringLiteral("tray"), registry}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh runtime folder: the child is the first to claim handles there.
        QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        QProcess child;
        QProcessEnvironment env = testsupport::childEnvironment();
        env.insert(QStringLiteral("HAULWISE_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("HAULWISE_REGISTRY"), registry);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral(PROCESS_END_CHILD), c.arguments);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "the child crashed at its end";
        EXPECT_EQ(child.exitCode(), 0);
        // Nothing of the child is left: its socket and handle blocks went at its end.
        const QDir windows(runtime.path() + QStringLiteral("/windows"));
        EXPECT_TRUE(windows.entryList({QStringLiteral("*.sock")}, QDir::System).isEmpty());
        EXPECT_TRUE(QDir(windows.filePath(QStringLiteral("blocks"))).isEmpty(QDir::System | QDir::NoDotAndDotDot));
    }
}

} // namespace

/*
 * Builds the guarded environment for tests. Every HAULWISE_ variable is dropped, then the guard
 * values are put in. prepareTestEnvironment edits this process's own environment at start, and
 * childEnvironment builds a separate copy from the environment as it is at the time of the call.
 */
#include "tests/support/TestEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

#include <utility>

namespace testsupport {
namespace {

// Applied after the clearing, so these values replace whatever was inherited.
const std::pair<const char*, const char*> kGuards[] = {
    {"HAULWISE_REGISTRY", HAULWISE_TEST_REGISTRY},
    {"HAULWISE_HOSTS", ""},
    {"HAULWISE_LOOPBACK_ONLY", "1"},
};

bool isProgramVariable(const QString& name)
{
    return name.startsWith(QLatin1String("HAULWISE_"));
}

} // namespace

void prepareTestEnvironment()
{
    // An existing setting is kept, so a run can still choose another platform plugin.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A developer's switch, read by one test.
    const QString keep = QStringLiteral("HAULWISE_UPDATE_SCREENSHOT");
    for (const QString& name : QProcessEnvironment::systemEnvironment().keys()) {
        if (isProgramVariable(name) && name != keep)
            qunsetenv(name.toLocal8Bit().constData());
    }
    for (const auto& [name, value] : kGuards)
        qputenv(name, value);
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Here the screenshot switch is dropped too, along with anything a test set for itself with
    // qputenv.
    for (const QString& name : env.keys()) {
        if (isProgramVariable(name))
            env.remove(name);
    }
    for (const auto& [name, value] : kGuards)
        env.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
    return env;
}

} // namespace testsupport

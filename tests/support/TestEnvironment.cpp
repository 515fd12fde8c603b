#include "tests/support/TestEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

namespace testsupport {

void prepareTestEnvironment()
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HAULWISE_REGISTRY", HAULWISE_TEST_REGISTRY);
    qputenv("HAULWISE_HOSTS", QByteArray());
    qputenv("HAULWISE_LOOPBACK_ONLY", "1");
}

} // namespace testsupport

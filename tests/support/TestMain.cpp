#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// Every test program gets an application object so that timers, sockets and
// nested event loops work as they do in the program.
int main(int argc, char** argv)
{
    setTestEnvironment(HAULWISE_TEST_REGISTRY);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

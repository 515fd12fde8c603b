#include <QCoreApplication>
#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

// Every test program gets an application object so that timers, sockets and
// nested event loops work as they do in the program.
int main(int argc, char** argv)
{
    testsupport::prepareTestEnvironment();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

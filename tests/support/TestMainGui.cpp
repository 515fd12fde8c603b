#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <gtest/gtest.h>

// For tests that show real widgets (offscreen). CTest also lists the tests by
// running the program outside the tests' own environment; without a screen
// that listing must not abort.
int main(int argc, char** argv)
{
    setTestEnvironment(HAULWISE_TEST_REGISTRY);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

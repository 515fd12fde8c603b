#include <QApplication>
#include <gtest/gtest.h>

#include "tests/support/TestEnvironment.h"

// For tests that show real widgets (offscreen).
int main(int argc, char** argv)
{
    testsupport::prepareTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

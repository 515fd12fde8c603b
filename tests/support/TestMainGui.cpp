#include <QApplication>
#include <gtest/gtest.h>

// For tests that show real widgets (offscreen).
int main(int argc, char** argv)
{
    // CTest lists the tests by running the program outside the tests' own
    // environment; without a screen that listing must not abort.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

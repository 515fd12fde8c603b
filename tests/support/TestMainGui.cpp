#include <QApplication>
#include <gtest/gtest.h>

// For tests that show real widgets (offscreen).
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

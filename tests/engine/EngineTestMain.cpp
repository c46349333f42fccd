// The engine's tests run with a core application only: nothing here may
// need a widget, and the test program does not link Qt Widgets at all.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

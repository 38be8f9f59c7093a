// SPDX-License-Identifier: GPL-3.0-or-later
// GoogleTest's main with a Qt event loop for the port's notifications.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

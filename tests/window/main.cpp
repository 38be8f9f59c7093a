// SPDX-License-Identifier: GPL-3.0-or-later
// The window tests run inside one QApplication on the offscreen platform.
#include <QApplication>
#include <gtest/gtest.h>

#include "look/look.h"

int main(int argc, char** argv) {
    // No test needs a display: listing the tests at build time must not look for one either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    look::useOwnLook();  // as the programs start
    return RUN_ALL_TESTS();
}

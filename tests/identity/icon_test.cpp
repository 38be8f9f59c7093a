// SPDX-License-Identifier: GPL-3.0-or-later
// The program's icon, inside one QGuiApplication on the offscreen platform.
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

#include "identity/icon.h"

namespace identity {
namespace {

// The program's icon at each of its sizes, with the stored file's own pixels.
TEST(Icon, HoldsEachStoredSizeWithItsOwnPixels) {
    const QIcon icon = programIcon();
    EXPECT_EQ(icon.availableSizes(), (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {128, 128}}));
    for (int size : {16, 32, 48, 128}) {
        SCOPED_TRACE(size);
        const QImage stored(QStringLiteral(":/icon/duplinca-%1.png").arg(size));
        ASSERT_EQ(stored.size(), QSize(size, size));
        // Both through a pixmap, which is what a window is given.
        EXPECT_EQ(icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32),
                  QPixmap::fromImage(stored).toImage().convertToFormat(QImage::Format_ARGB32));
    }
}

}  // namespace
}  // namespace identity

int main(int argc, char** argv) {
    // No test needs a display: listing the tests at build time must not look for one either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// One look under any theme: a game under a dark desktop, from the start or from a moment in the
// game, looks as under a light one.
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>
#include <memory>

#include "support.h"
#include "look/look.h"

namespace window {
namespace {

// A board with backs face down, face up and matched, and a score.
void play(TestWindow& w) {
    w.harness.startMyTurn();
    w.harness.game.clickCard(0);
    w.harness.game.clickCard(12);
    w.harness.game.clickCard(4);
    w.frm.render();
    w.showActive();
}

QImage boardInPlay() {
    TestWindow w;
    play(w);
    return w.frm.grab().toImage();
}

QColor at(const QImage& window, const QWidget* control, QPoint inside) {
    return window.pixelColor(control->mapTo(control->window(), inside));
}

int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) differing += a.pixel(x, y) != b.pixel(x, y);
    return differing;
}

// The game's colours are fixed, and they are Fusion's on a desktop without a theme (as here):
// the colours of every window drawn before the game had its own.
TEST(Look, TheLightPaletteIsFusionsWithoutATheme) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette light = look::lightPalette(), fusions = fusion->standardPalette();
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            EXPECT_EQ(light.brush(g, r), fusions.brush(g, r)) << "group " << group << ", role " << role;
            EXPECT_TRUE(light.isBrushSet(g, r)) << "left to the desktop: group " << group << ", role " << role;
        }
    }
}

TEST(Look, AGameUnderADarkThemeLooksAsUnderTheLightOne) {
    const QImage light = boardInPlay();
    const QPalette dark(QColor(0x35, 0x35, 0x35), QColor(0x20, 0x20, 0x20));

    // The desktop's palettes turn dark while a game is on the screen: the application's, or
    // that of one class of controls.
    for (const char* className : {static_cast<const char*>(nullptr), "QLabel"}) {
        TestWindow w;
        play(w);
        QApplication::setPalette(dark, className);
        QApplication::processEvents();
        EXPECT_EQ(differingPixels(w.frm.grab().toImage(), light), 0)
            << "turned dark: " << (className ? className : "every control");
    }

    // What a dark desktop hands the program before it starts: a dark palette and a style of its own.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    QApplication::setPalette(dark);
    look::useOwnLook();  // as the programs start
    EXPECT_EQ(QApplication::style()->name(), "fusion");
    EXPECT_EQ(differingPixels(boardInPlay(), light), 0) << "started under a dark theme";

    // And the light colours are the designed ones: the backs, the labels and the score.
    TestWindow w;
    w.harness.startMyTurn();
    w.frm.render();
    w.showActive();
    const QImage shown = w.frm.grab().toImage();
    EXPECT_EQ(at(shown, w.frm.Command2(3), {26, 26}), QColor(0xF6, 0xF6, 0xF6)) << "a back, in the middle of its shading";
    EXPECT_EQ(at(shown, w.frm.Label2(), {35, 12}), QColor(0xEF, 0xEF, 0xEF)) << "a label";
    EXPECT_EQ(at(shown, w.frm.Label3(), {100, 30}), QColor(0xEF, 0xEF, 0xEF)) << "the received text";
    EXPECT_EQ(at(shown, w.frm.Text1(), {55, 9}), QColor(0xEF, 0xEF, 0xEF)) << "the score's box";
    EXPECT_EQ(w.frm.Text1()->palette().color(QPalette::Disabled, QPalette::Text), QColor(0xBE, 0xBE, 0xBE)) << "the score";
}

}  // namespace
}  // namespace window

// SPDX-License-Identifier: GPL-3.0-or-later
// A window on a game wired to fakes, and ways to reach it the way a player does.
#pragma once

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "game/support.h"
#include "window/face_area.h"
#include "window/frm_duplinca.h"
#include "window/image_list.h"

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace window {

struct TestWindow {
    explicit TestWindow(game::Variant variant = game::Variant::Duplinca) : harness(variant) {}

    game::Harness harness;
    ImageList images;
    FrmDuplinca frm{harness.game, images};

    game::Form& form() { return harness.form(); }

    // Shown and active, so that keys reach it as they reach a player's window.
    void showActive() {
        frm.show();
        frm.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&frm));
    }

    // Input through the window system, which finds the widget under the pointer and the one with
    // the focus, and lets disabled and hidden widgets stand in nothing's way.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(frm.windowHandle(), key, modifiers);
    }
    void clickAt(QWidget* widget) {
        const QPoint centre = widget->mapTo(&frm, widget->rect().center());
        QTest::mouseClick(frm.windowHandle(), Qt::LeftButton, Qt::NoModifier, centre);
    }

    QString focusName() const {
        const QWidget* w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
};

}  // namespace window

// SPDX-License-Identifier: GPL-3.0-or-later
#include "look.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace window {

void useOwnLook() {
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    QApplication::setStyle(style);  // the application owns it from here
    // Every role of every group is set, so none is filled in from the desktop's palette, not
    // even when the desktop changes its theme while the game runs.
    const QPalette light = style->standardPalette();
    QPalette own;
    for (int group = 0; group < QPalette::NColorGroups; ++group) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto g = QPalette::ColorGroup(group);
            const auto r = QPalette::ColorRole(role);
            own.setBrush(g, r, light.brush(g, r));
        }
    }
    QApplication::setPalette(own);
}

}  // namespace window

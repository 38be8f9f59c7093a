// SPDX-License-Identifier: GPL-3.0-or-later
// The game's one look, the same under every desktop theme.
#pragma once

#include <QPalette>

namespace look {

// The game's own light palette, the same on every desktop.
QPalette lightPalette();

// Gives the application Qt's Fusion style and the game's light palette, so that neither a dark
// desktop palette nor another style reaches the game's windows and boxes, now or when the
// desktop changes its theme while the game runs. Call once the QApplication exists, before any window.
void useOwnLook();

}  // namespace look

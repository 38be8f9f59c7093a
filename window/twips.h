// SPDX-License-Identifier: GPL-3.0-or-later
// Places and sizes on the window are kept in twips, 1/1440 inch, and drawn in pixels.
#pragma once

namespace window {

// 15 twips make one pixel at 96 dots per inch; Qt's high-dpi scaling takes it from there.
// Rounded to the nearest pixel, though every size the window uses divides exactly.
constexpr int pixels(int twips) { return (twips * 96 + 720) / 1440; }

}  // namespace window

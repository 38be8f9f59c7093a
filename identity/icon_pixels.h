// SPDX-License-Identifier: GPL-3.0-or-later
// The program icon's pixels, prepared from its PNG files at build time (identity/icon/icon_pixels.cpp).
#pragma once

#include <cstdint>
#include <span>

namespace identity {

struct IconPixels {
    int width, height;
    const std::uint32_t* argb;  // QImage::Format_ARGB32, row after row
};

// Every size of the icon, smallest first.
std::span<const IconPixels> iconPixels();

}  // namespace identity

// SPDX-License-Identifier: GPL-3.0-or-later
#include "random.h"

#include <chrono>
#include <cmath>

namespace game {

void ClockRandom::reseedFromClock() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    std::seed_seq seed{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
    m_engine.seed(seed);
}

float ClockRandom::next() { return unitFloat(static_cast<std::uint32_t>(m_engine())); }

float unitFloat(std::uint32_t bits) { return static_cast<float>(bits >> 8) * 0x1p-24f; }

int drawSlot(float r) {
    const double product = static_cast<double>(r) * 23.0;  // exact: 24-bit mantissa times 23
    return static_cast<int>(std::nearbyint(product));      // the default rounding mode is half to even
}

}  // namespace game

// SPDX-License-Identifier: GPL-3.0-or-later
// The generator behind the deal: uniform single-precision values in [0, 1).
#pragma once

#include <cstdint>
#include <random>

namespace game {

class Random {
public:
    virtual ~Random() = default;
    virtual void reseedFromClock() = 0;
    virtual float next() = 0;  // 0 <= r < 1, never 1
};

class ClockRandom final : public Random {
public:
    void reseedFromClock() override;
    float next() override;

private:
    std::mt19937 m_engine{};
};

// Takes the top 24 bits of a 32-bit draw, so every value is an exact float below 1;
// std::generate_canonical<float> can round up to 1.0f.
float unitFloat(std::uint32_t bits);

// The slot a value draws: r x 23 formed exactly in double, rounded half to even.
int drawSlot(float r);

}  // namespace game

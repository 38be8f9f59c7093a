// SPDX-License-Identifier: GPL-3.0-or-later
// One direction of the cable: bytes paced at 960 a second.
#include <gtest/gtest.h>

#include <chrono>

#include "cable/pacer.h"

namespace cable {
namespace {

using namespace std::chrono_literals;

TEST(Pacer, BytesLeaveOneByteTimeApartAndAnIdleLineStartsAfresh) {
    Pacer pacer;
    const Clock::time_point t0 = Clock::now();
    pacer.push("Empezado", t0);
    EXPECT_EQ(pacer.nextDue(), t0 + kByteTime);
    EXPECT_EQ(pacer.take(t0 + kByteTime - 1ns), "");
    EXPECT_EQ(pacer.take(t0 + 3 * kByteTime), "Emp");
    // Bytes sent while the line is busy queue behind those still on it.
    pacer.push("iniciado", t0 + 4 * kByteTime);
    EXPECT_EQ(pacer.take(t0 + 8 * kByteTime), "ezado");
    EXPECT_EQ(pacer.take(t0 + 16 * kByteTime), "iniciado");
    EXPECT_EQ(pacer.nextDue(), std::nullopt);
    // After a quiet spell the next byte takes one byte time from when it came in.
    const Clock::time_point later = t0 + 1s;
    pacer.push("C", later);
    EXPECT_EQ(pacer.nextDue(), later + kByteTime);
    EXPECT_EQ(pacer.room(), Pacer::kCapacity - 1);
}

}  // namespace
}  // namespace cable

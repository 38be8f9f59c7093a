// SPDX-License-Identifier: GPL-3.0-or-later
// Wrong codes slow their address down: free at first, then a wait that grows to a bound, for
// that address only, forgotten after a quiet while, and a table that stays small.
#include <gtest/gtest.h>

#include "network/peer/wrong_codes.h"

namespace network::peer {
namespace {

using namespace std::chrono_literals;
using Clock = WrongCodes::Clock;

TEST(WrongCodes, SlowDownTheAddressMoreEachTimeWithinABound) {
    WrongCodes codes;
    Clock::time_point now{};
    std::vector<std::chrono::milliseconds> waits;
    for (int i = 0; i < 10; ++i) {
        waits.push_back(codes.wait("203.0.113.9", now));
        codes.wrong("203.0.113.9", now);
        now += 1s;
    }
    const std::vector<std::chrono::milliseconds> expected{0ms, 0ms, 0ms, 1s, 2s, 4s, 8s, 16s, 30s, 30s};
    EXPECT_EQ(waits, expected);
    EXPECT_EQ(codes.wait("203.0.113.10", now), 0ms) << "another address is not slowed down";
    for (int i = 0; i < 10000; ++i) codes.wrong("203.0.113.9", now);
    EXPECT_EQ(codes.wait("203.0.113.9", now), WrongCodes::kLongestWait);
    EXPECT_EQ(codes.wait("203.0.113.9", now + WrongCodes::kForgottenAfter), 0ms) << "quiet long enough";
}

TEST(WrongCodes, KeepsFewAddressesForgettingTheQuietest) {
    WrongCodes codes;
    Clock::time_point now{};
    for (int i = 0; i < WrongCodes::kFree; ++i) codes.wrong("198.51.100.1", now);
    for (std::size_t i = 0; i < 3 * WrongCodes::kMostAddresses; ++i) {
        now += 1ms;
        codes.wrong("2001:db8:" + std::to_string(i) + "::", now);
        if (i % 16 == 0) {
            for (int j = 0; j < WrongCodes::kFree; ++j) codes.wrong("198.51.100.2", now);  // kept busy
        }
        ASSERT_LE(codes.size(), WrongCodes::kMostAddresses);
    }
    EXPECT_EQ(codes.wait("198.51.100.1", now), 0ms) << "the quietest went first";
    EXPECT_EQ(codes.wait("198.51.100.2", now), WrongCodes::kLongestWait) << "a busy one stays";
    codes.wrong("192.0.2.1", now + WrongCodes::kForgottenAfter);
    EXPECT_EQ(codes.size(), 1u) << "the quiet ones are forgotten";
}

}  // namespace
}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
// The greeting slots: an address or a network takes only its share, a newcomer is heard while
// a flood goes on, the busiest gives way, and nothing stays of a connection gone.
#include <gtest/gtest.h>

#include <string>

#include "network/peer/admission/admission.h"

namespace network::peer {
namespace {

using namespace std::chrono_literals;

PeerAddress at(const std::string& text) { return PeerAddress::parse(text).value(); }

class Slots : public ::testing::Test {
protected:
    Admission admission;
    Admission::Clock::time_point now{};
    int next = 100;

    Admission::Verdict come(const std::string& address) {
        now += 1ms;
        return admission.admit(next++, at(address), now);
    }
};

TEST_F(Slots, AnAddressOrANetworkTakesOnlyItsShare) {
    for (int i = 0; i < Admission::kPerAddress; ++i) EXPECT_TRUE(come("198.51.100.7").heard) << i;
    for (int i = 0; i < 200; ++i) EXPECT_FALSE(come("198.51.100.7").heard) << "a flood from one address";
    EXPECT_TRUE(come("198.51.100.8").heard) << "its neighbour";
    // An IPv6 home is one address, whatever address within its /64 each connection takes.
    for (int i = 0; i < Admission::kPerAddress; ++i) EXPECT_TRUE(come("2001:db8:c:35::" + std::to_string(i + 1)).heard);
    EXPECT_FALSE(come("2001:db8:c:35:ffff::9").heard);
    // A network's addresses together: the 300 /64s of one /48 hold no more than its share.
    int heard = 0;
    for (int i = 0; i < 300; ++i) heard += come("2001:db8:c:" + std::to_string(100 + i) + "::1").heard;
    EXPECT_EQ(heard, Admission::kPerNetwork - Admission::kPerAddress);
    EXPECT_TRUE(come("2001:db8:d::1").heard) << "the next network";
    EXPECT_LE(admission.held(), Admission::kSlots);
}

TEST_F(Slots, ASlotLeftIsFreeAgainAndNothingStaysOfIt) {
    std::vector<int> taken;
    for (int i = 0; i < Admission::kPerAddress; ++i) {
        ASSERT_TRUE(come("203.0.113.5").heard);
        taken.push_back(next - 1);
    }
    EXPECT_FALSE(come("203.0.113.5").heard);
    admission.leave(taken[0]);
    admission.leave(taken[0]);  // twice: nothing more happens
    EXPECT_TRUE(come("203.0.113.5").heard);
    EXPECT_FALSE(come("203.0.113.5").heard);
    for (int i = 0; i < 10000; ++i) admission.leave(next + i);  // none of these was heard
    EXPECT_EQ(admission.held(), std::size_t{Admission::kPerAddress});
}

TEST_F(Slots, ANewcomerPushesOutTheOldestOfTheBusiestNetworkWhenAllAreTaken) {
    // Every slot taken by eight networks, each with its share; the first network's first slot
    // the oldest of all.
    std::vector<int> first;
    for (std::size_t n = 0; admission.held() < Admission::kSlots; ++n) {
        for (int a = 0; a < Admission::kPerNetwork / Admission::kPerAddress; ++a)
            for (int i = 0; i < Admission::kPerAddress && admission.held() < Admission::kSlots; ++i) {
                ASSERT_TRUE(come("10." + std::to_string(n) + ".0." + std::to_string(a)).heard);
                if (n == 0) first.push_back(next - 1);
            }
    }
    const Admission::Verdict newcomer = come("192.0.2.1");
    EXPECT_TRUE(newcomer.heard);
    EXPECT_EQ(newcomer.pushedOut, first[0]);
    EXPECT_EQ(admission.held(), Admission::kSlots);
    // Each newcomer of that network pushes another out while the others hold more than it
    // would: 14 slots against their 15 and 14, then no more.
    for (int i = 2; i <= 14; ++i) {
        const auto verdict = come("192.0.2." + std::to_string(i / Admission::kPerAddress + 1));
        ASSERT_TRUE(verdict.heard) << i;
        EXPECT_TRUE(verdict.pushedOut) << i;
    }
    EXPECT_FALSE(come("192.0.2.5").heard) << "networks even out";
    admission.leave(*newcomer.pushedOut);  // gone already: nothing changes
    EXPECT_EQ(admission.held(), Admission::kSlots);
}

TEST_F(Slots, NetworksHoldingEvenSharesKeepTheirSlots) {
    for (int n = 0; admission.held() < Admission::kSlots; ++n)
        ASSERT_TRUE(come("10.0." + std::to_string(n) + ".1").heard);  // a slot for each of 128 networks
    const Admission::Verdict newcomer = come("192.0.2.1");
    EXPECT_FALSE(newcomer.heard) << "a push would only move a slot from one network to another";
    EXPECT_FALSE(newcomer.pushedOut);
}

}  // namespace
}  // namespace network::peer

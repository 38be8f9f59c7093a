// SPDX-License-Identifier: GPL-3.0-or-later
// The bounds on codes checked: an address's, a network's and the whole game's, none reset by
// a scanner that cycles through addresses, and the friend served before the scanners.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "network/peer/admission/guesses.h"
#include "network/peer/game_code.h"

namespace network::peer {
namespace {

using namespace std::chrono_literals;

PeerAddress at(const std::string& text) { return PeerAddress::parse(text).value(); }

// The scanner's own clock starts well after the epoch, as a machine's does.
const GuessClock::time_point kStart = GuessClock::time_point{} + 1000h;

// A scanner that tries `perSecond` codes a second for `length`, each from the address
// `from(i)`, checked whenever the bounds allow: how many were checked.
template <typename From>
int scanned(Guesses& guesses, int perSecond, GuessClock::duration length, From from) {
    int checked = 0;
    const auto step = std::chrono::duration_cast<GuessClock::duration>(1s) / perSecond;
    int i = 0;
    for (auto now = kStart; now < kStart + length; now += step, ++i) {
        const PeerAddress peer = from(i);
        if (guesses.checkableAt(peer) > now) continue;  // held, and given up in the end
        guesses.check(peer, now);
        ++checked;
    }
    return checked;
}

// The `i`th of 65,536 networks, each an address of its own, one after the other: 198.A.B.C.
PeerAddress everyNetwork(int i) {
    PeerAddress address;
    address.ipv4 = true;
    address.bytes[0] = 198;
    address.bytes[1] = static_cast<std::uint8_t>(i & 0xff);
    address.bytes[2] = static_cast<std::uint8_t>(i >> 8 & 0xff);
    address.bytes[3] = static_cast<std::uint8_t>((i >> 16 & 0x3f) + 1);
    return address;
}

TEST(Guesses, AnAddressGetsAFewThenOneEachTenSeconds) {
    Guesses guesses(7);
    const PeerAddress friendly = at("203.0.113.9");
    EXPECT_EQ(scanned(guesses, 10, 60s, [&](int) { return friendly; }), 4 + 5);  // at 10, 20, ..., 50 s
    EXPECT_LE(guesses.checkableAt(at("203.0.113.10")), kStart + 60s) << "its neighbour is not held";
}

TEST(Guesses, AScannerCyclingThroughTheSlashSixtyFoursOfOneNetworkIsBoundAsOne) {
    Guesses guesses(11);
    // 300 /64s of one /48 (two /56s), at a guess every 175 microseconds for ten minutes, as seen.
    std::vector<PeerAddress> slash64s;
    for (int i = 0; i < 300; ++i) {
        char text[40];
        std::snprintf(text, sizeof text, "2001:db8:c:%x::1", 0x3500 + i);
        slash64s.push_back(at(text));
    }
    const int checked = scanned(guesses, 5700, 600s, [&](int i) { return slash64s[i % 300]; });
    EXPECT_LE(checked, kNetworkGuesses.burst + 600 / 2);
    EXPECT_GE(checked, 600 / 2) << "the network's own rate, no less";
}

// At a hundred times the rate seen from many addresses, 34,200 a minute, each from a network
// of its own (a botnet's), the game checks no more than its bound in an hour, and a code of
// the alphabet is then taken with a chance below one in a million.
TEST(Guesses, ManyNetworksTogetherGetNoMoreThanTheGamesBound) {
    Guesses guesses(13);
    const int checked = scanned(guesses, 34200 / 60, 3600s, everyNetwork);
    const int bound = kGameGuesses.burst + 3600 * 10;
    EXPECT_LE(checked, bound);
    EXPECT_GE(checked, bound - 2);
    double codes = 1;
    for (std::size_t i = 0; i < kCodeSymbols; ++i) codes *= static_cast<double>(kCodeAlphabet.size());
    EXPECT_LT(checked / codes, 1e-6);
}

TEST(Guesses, CyclingThroughMoreAddressesThanAnyTableHoldsResetsNothing) {
    Guesses guesses(17);
    const PeerAddress scanner = at("198.51.100.1");
    auto now = kStart;
    for (int i = 0; i < kAddressGuesses.burst; ++i) guesses.check(scanner, now);
    const auto held = guesses.checkableAt(scanner);
    EXPECT_GT(held, now);
    // A quarter of a million other networks in the same second, each as many times as allowed.
    for (int i = 0; i < 250000; ++i)
        if (guesses.checkableAt(everyNetwork(i + 1)) <= now) guesses.check(everyNetwork(i + 1), now);
    EXPECT_GE(guesses.checkableAt(scanner), held) << "still held as long";
}

TEST(HeldGuesses, TheFriendWhoNeverGuessedWrongGoesBeforeTheScanners) {
    HeldGuesses held(19);
    auto now = kStart;
    // A hundred networks guess once each, as fast as the game's bound allows; then each holds
    // another guess, the game's bound spent, and the friend comes last.
    for (int i = 0; i < 100; ++i) held.hold(i, everyNetwork(i * 256), now);
    for (int step = 0; step < 60 && held.size() > 0; ++step, now += kGameGuesses.interval)
        while (held.next(now)) {
        }
    ASSERT_EQ(held.size(), 0u);
    for (int i = 0; i < 100; ++i) held.hold(i, everyNetwork(i * 256), now);
    ASSERT_TRUE(held.next(now)) << "the game's bound has one to spend";
    ASSERT_FALSE(held.next(now)) << "and no more";
    held.hold(1000, at("192.0.2.77"), now + 1ms);
    const auto when = held.nextTime();
    ASSERT_TRUE(when);
    EXPECT_LE(*when - now, kGameGuesses.interval);
    EXPECT_EQ(held.next(*when), 1000) << "the friend first";
    EXPECT_EQ(held.next(*when), std::nullopt) << "one at a time";
}

// An address of everyNetwork() whose place in the address table `friendly`'s shares, for the
// game keyed by `secret`: the one whose guess adds an address's interval to the friend's guilt.
std::optional<PeerAddress> sharingTheAddressPlace(std::uint64_t secret, const PeerAddress& friendly) {
    Guesses guesses(secret);
    for (int i = 0; i < 65536; ++i) {
        const auto before = guesses.guilt(friendly);
        guesses.check(everyNetwork(i), kStart);
        if (guesses.guilt(friendly) - before == kAddressGuesses.interval) return everyNetwork(i);
    }
    return std::nullopt;
}

// The price of fixed tables: a friend whose address shares its place with a scanner's waits
// for that place's next turn, no longer, and takes it before the scanner.
TEST(HeldGuesses, AFriendSharingAScannersPlaceWaitsOneTurnAtMost) {
    const PeerAddress friendly = at("192.0.2.77");
    const std::optional<PeerAddress> scanner = sharingTheAddressPlace(29, friendly);
    ASSERT_TRUE(scanner) << "one of 65,536 addresses shares one of 16,384 places";
    HeldGuesses held(29);
    for (int i = 0; i < kAddressGuesses.burst; ++i) {
        held.hold(i, *scanner, kStart);
        ASSERT_EQ(held.next(kStart), i);
    }
    for (int i = 10; i < 14; ++i) held.hold(i, *scanner, kStart);
    held.hold(1000, friendly, kStart + 1ms);
    EXPECT_EQ(held.next(kStart + 1ms), std::nullopt) << "the shared place has spent its turns";
    const auto when = held.nextTime();
    ASSERT_TRUE(when);
    EXPECT_LE(*when - kStart, kAddressGuesses.interval);
    EXPECT_EQ(held.next(*when), 1000) << "the friend first";
}

TEST(HeldGuesses, OneHeldTooLongIsGivenUpUnchecked) {
    HeldGuesses held(23);
    const PeerAddress scanner = at("198.51.100.1");
    for (int i = 0; i < kAddressGuesses.burst; ++i) {
        held.hold(i, scanner, kStart);
        ASSERT_EQ(held.next(kStart), i);
    }
    for (int i = 10; i < 13; ++i) held.hold(i, scanner, kStart);  // one each ten seconds from now
    EXPECT_EQ(held.next(kStart), std::nullopt);
    EXPECT_EQ(held.nextTime(), kStart + kAddressGuesses.interval);
    EXPECT_EQ(held.next(kStart + 10s), 10);
    EXPECT_EQ(held.next(kStart + 19s), std::nullopt);
    EXPECT_TRUE(held.givenUp(kStart + 19s).empty());
    EXPECT_EQ(held.nextTime(), kStart + HeldGuesses::kLongestHold);
    EXPECT_EQ(held.givenUp(kStart + HeldGuesses::kLongestHold), (std::vector<int>{11, 12}));
    EXPECT_EQ(held.size(), 0u);
    EXPECT_EQ(held.nextTime(), std::nullopt);
    held.hold(30, scanner, kStart);
    held.drop(30);
    EXPECT_EQ(held.size(), 0u);
}

}  // namespace
}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
// How many codes a waiting game checks: a bound for the whole game, one for each network (an
// IPv4 /24, an IPv6 /48) and one for each address (an IPv6 /64), each a rate with a few free at
// first. A code that may not be checked yet waits, its connection held, and is checked when
// the bounds allow; those held are served the least guilty first, so a friend who never
// guessed wrong goes before a scanner's hundred. Nothing is forgotten to make room: the
// networks' and addresses' bounds live in fixed tables, each place shared by the prefixes that
// a hash keyed afresh for each game sends there, so that no number of addresses resets a
// bound and nobody can choose whose place he shares. Standard C++ only.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "network/peer/admission/peer_address.h"

namespace network::peer {

using GuessClock = std::chrono::steady_clock;

// A rate with a few free at first (a generic cell rate: one time point): `burst` at once,
// then one per `interval`.
struct Rate {
    int burst;
    GuessClock::duration interval;
};

class Pace {
public:
    explicit Pace(Rate rate) : m_rate(rate) {}
    // When the next may go; now or earlier: at once.
    GuessClock::time_point nextAt() const { return m_due - (m_rate.burst - 1) * m_rate.interval; }
    // When it would be back within its rate with nothing more spent: the later, the more it
    // has spent lately; the clock's epoch for one that never spent.
    GuessClock::time_point due() const { return m_due; }
    void spend(GuessClock::time_point now) { m_due = std::max(m_due, now) + m_rate.interval; }

private:
    Rate m_rate;
    GuessClock::time_point m_due{};
};

// The bounds. The code space is 24^8 = 110,075,314,176 codes. The whole game's bound answers
// at most 60 + 3600 s x 10/s = 36,060 guesses in an hour, however many addresses guess (34,200
// a minute from many addresses, a hundred times what was seen, are 36,060 answered and the rest
// held): each answered guess rules out one code at best, so a game that waits an hour is
// taken with a chance of at most 36,060 / 110,075,314,176 = 3.3 in ten million. A network gets
// 12, then one each 2 s (a scanner's 300 /64s of one /48: at most 12 + T/2 in T seconds), an
// address 4, then one each 10 s (a friend who mistyped three times waits 10 s at most).
inline constexpr Rate kGameGuesses{60, std::chrono::milliseconds(100)};
inline constexpr Rate kNetworkGuesses{12, std::chrono::seconds(2)};
inline constexpr Rate kAddressGuesses{4, std::chrono::seconds(10)};

class Guesses {
public:
    // `secret` keys the tables' hash: drawn for each game from the system's random source.
    explicit Guesses(std::uint64_t secret);

    // The earliest time a code from `peer` may be checked; now or earlier: at once.
    GuessClock::time_point checkableAt(const PeerAddress& peer) const;
    // How much its network and its address have guessed lately, the network's due and the
    // address's together: who goes first; none for a prefix that never guessed.
    GuessClock::duration guilt(const PeerAddress& peer) const;
    // One code checked: spent from the game's bound, its network's and its address's.
    void check(const PeerAddress& peer, GuessClock::time_point now);

    static constexpr std::size_t kNetworkPlaces = 4096;  // powers of two, for the hash
    static constexpr std::size_t kAddressPlaces = 16384;

private:
    std::size_t place(const PrefixKey& key, std::size_t places) const;
    const Pace& network(const PeerAddress& peer) const;
    const Pace& address(const PeerAddress& peer) const;

    std::uint64_t m_multiplier, m_offset;
    Pace m_game{kGameGuesses};
    std::vector<Pace> m_networks, m_addresses;
};

// The connections whose codes wait to be checked, each with its address, by an id (the
// connection's descriptor). Served one at a time as the bounds allow, the least guilty first
// and, among equals, the one that came first. One held longer than kLongestHold is given up:
// told the game is busy, its code never checked.
class HeldGuesses {
public:
    using Id = int;
    static constexpr std::chrono::seconds kLongestHold{20};

    explicit HeldGuesses(std::uint64_t secret) : m_guesses(secret) {}
    void hold(Id id, const PeerAddress& peer, GuessClock::time_point now);
    void drop(Id id);
    // The one whose code is to be checked now, its guess spent; none while the bounds say wait.
    std::optional<Id> next(GuessClock::time_point now);
    // Those held too long, dropped.
    std::vector<Id> givenUp(GuessClock::time_point now);
    // When next() or givenUp() may have one; none while nothing is held.
    std::optional<GuessClock::time_point> nextTime() const;
    std::size_t size() const { return m_held.size(); }

private:
    struct Held {
        Id id;
        PeerAddress peer;
        GuessClock::time_point since;
    };
    Guesses m_guesses;
    std::vector<Held> m_held;  // in the order they came; a few dozen at most (Admission's slots)
};

}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/admission/guesses.h"

#include <algorithm>

namespace network::peer {
namespace {

// Spreads a secret's bits over the whole word, however few of them are set.
std::uint64_t spread(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// The base-two logarithm of a table's size, rounded down: 4096 gives 12 and 16384 gives 14.
constexpr int bitsOf(std::size_t places) { return places <= 1 ? 0 : 1 + bitsOf(places / 2); }

}  // namespace

Guesses::Guesses(std::uint64_t secret)
    : m_multiplier(spread(secret) | 1),  // odd: a multiply-shift hash
      m_offset(spread(secret + 1)), m_networks(kNetworkPlaces, Pace(kNetworkGuesses)),
      m_addresses(kAddressPlaces, Pace(kAddressGuesses)) {}

// Multiply-shift over the prefix, IPv4 and IPv6 kept apart, its top bits the place: a pair of
// prefixes shares a place about as often as chance says, whatever prefixes a scanner picks.
std::size_t Guesses::place(const PrefixKey& key, std::size_t places) const {
    const std::uint64_t mixed = ((key.bits ^ (key.ipv4 ? 0x5bd1e9955bd1e995u : 0)) + m_offset) * m_multiplier;
    // With 4096 places the shift is 52 and leaves 0 to 4095. The size must be a power of two above
    // one: a single place would make the shift 64, which is undefined.
    return static_cast<std::size_t>(mixed >> (64 - bitsOf(places)));
}

const Pace& Guesses::network(const PeerAddress& peer) const {
    return m_networks[place(peer.key(Reach::Network), kNetworkPlaces)];
}

const Pace& Guesses::address(const PeerAddress& peer) const {
    return m_addresses[place(peer.key(Reach::Address), kAddressPlaces)];
}

GuessClock::time_point Guesses::checkableAt(const PeerAddress& peer) const {
    // The latest of the three, since a guess needs every bound to allow it. Four checks from a
    // fresh address at 100 s put its due at 140 s, so its own bound allows the next at 140 - 3 x
    // 10 = 110 s.
    return std::max({m_game.nextAt(), network(peer).nextAt(), address(peer).nextAt()});
}

GuessClock::duration Guesses::guilt(const PeerAddress& peer) const {
    return network(peer).due().time_since_epoch() + address(peer).due().time_since_epoch();
}

// Spends without asking whether the bounds allow it, so checkableAt() has to be asked first, as
// next() does.
void Guesses::check(const PeerAddress& peer, GuessClock::time_point now) {
    m_game.spend(now);
    m_networks[place(peer.key(Reach::Network), kNetworkPlaces)].spend(now);
    m_addresses[place(peer.key(Reach::Address), kAddressPlaces)].spend(now);
}

void HeldGuesses::hold(Id id, const PeerAddress& peer, GuessClock::time_point now) {
    // An id held again loses its old entry, and with it its place in the order and the time it has
    // waited.
    drop(id);
    m_held.push_back({id, peer, now});
}

void HeldGuesses::drop(Id id) {
    std::erase_if(m_held, [id](const Held& h) { return h.id == id; });
}

std::optional<HeldGuesses::Id> HeldGuesses::next(GuessClock::time_point now) {
    auto best = m_held.end();
    GuessClock::duration bestGuilt{};
    for (auto h = m_held.begin(); h != m_held.end(); ++h) {
        if (m_guesses.checkableAt(h->peer) > now) continue;
        const GuessClock::duration guilt = m_guesses.guilt(h->peer);
        // Strictly less, so that of two equally guilty the one nearer the front of m_held stays
        // chosen.
        if (best == m_held.end() || guilt < bestGuilt) {
            best = h;
            bestGuilt = guilt;
        }
    }
    if (best == m_held.end()) return std::nullopt;
    // Copied out before erase() makes the iterator invalid.
    const Id id = best->id;
    m_guesses.check(best->peer, now);
    m_held.erase(best);
    return id;
}

std::vector<HeldGuesses::Id> HeldGuesses::givenUp(GuessClock::time_point now) {
    std::vector<Id> late;
    // Collected first and dropped afterwards, because drop() erases from the vector this loop
    // walks.
    for (const Held& h : m_held)
        if (now - h.since >= kLongestHold) late.push_back(h.id);
    for (const Id id : late) drop(id);
    return late;
}

std::optional<GuessClock::time_point> HeldGuesses::nextTime() const {
    std::optional<GuessClock::time_point> soonest;
    for (const Held& h : m_held) {
        // Whichever comes first, its turn or its giving up. givenUp() compares with >=, so a
        // wake-up at exactly this time already finds the connection late.
        const auto at = std::min(m_guesses.checkableAt(h.peer), h.since + kLongestHold);
        if (!soonest || at < *soonest) soonest = at;
    }
    return soonest;
}

}  // namespace network::peer

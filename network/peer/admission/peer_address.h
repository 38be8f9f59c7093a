// SPDX-License-Identifier: GPL-3.0-or-later
// A peer's address as the waiting side sorts it: by its address (an IPv6 /64, which one home
// holds whole, counts as one), by its network (an IPv4 /24, an IPv6 /48), and by whether the
// internet may reach it. Standard C++ and the POSIX socket addresses only.
#pragma once

#include <sys/socket.h>

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace network::peer {

// What connections are counted by: one address, or the network it lies in.
enum class Reach { Address, Network };

struct PrefixKey {
    std::uint64_t bits = 0;  // the prefix's leading bits, the rest zero
    bool ipv4 = false;
    auto operator<=>(const PrefixKey&) const = default;
};

struct PeerAddress {
    bool ipv4 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four

    // An IPv4 address mapped into IPv6 ("::ffff:192.0.2.1", as a dual-stack listener sees an
    // IPv4 peer) reads as the IPv4 address. None for another family.
    static std::optional<PeerAddress> of(const sockaddr* address, socklen_t size);
    // A numeric address, IPv4 or IPv6; none for anything else.
    static std::optional<PeerAddress> parse(std::string_view text);

    PrefixKey key(Reach reach) const;
    // As the player reads it: "192.0.2.1", "2001:db8::7".
    std::string text() const;
    bool operator==(const PeerAddress&) const = default;
};

// Whether the internet may reach this address: not private, shared (CGNAT), loopback,
// link-local, unique local, multicast, unspecified or otherwise reserved (network/address
// knows the ranges). The documentation ranges (192.0.2.0/24, 198.51.100.0/24, 203.0.113.0/24,
// 2001:db8::/32, 3fff::/20) count as the internet only with `documentationIsInternet`, which the
// tests' labs need. Where unsure, yes: a code asked for on a home network costs a player a few
// keys, one missed may cost a game.
bool internetReaches(const PeerAddress& address, bool documentationIsInternet);
// The same, the documentation ranges counted as the internet when DUPLINCA_RED_TEST_INTERNET=1.
bool internetReaches(const PeerAddress& address);

}  // namespace network::peer

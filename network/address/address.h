// SPDX-License-Identifier: GPL-3.0-or-later
// Which addresses are the internet's, and what the others are: the ranges IPv4 and IPv6 set
// aside, held once for the waiting side's peers and the router's outside address alike.
// Standard C++ only.
#pragma once

#include <array>
#include <cstdint>

namespace network::address {

enum class Kind {
    Internet,       // none of the below: a host of the internet's own
    Unspecified,    // IPv4's "this network" (0/8, 0.0.0.0 among it); ::
    Loopback,       // 127/8; ::1
    Private,        // 10/8, 172.16/12, 192.168/16; IPv6's unique local, fc00::/7
    Shared,         // 100.64/10, which a carrier's NAT shares among its customers
    LinkLocal,      // 169.254/16; fe80::/10
    Documentation,  // 192.0.2/24, 198.51.100/24, 203.0.113/24; 2001:db8::/32, 3fff::/20
    Multicast,      // 224/4; ff00::/8
    Reserved,       // 240/4, the broadcast address at its end
    Special,        // the rest set aside: protocol assignments, benchmarking, the old 6to4 relays;
                    // discard-only, the old site-local and IPv4-compatible ranges
};

using Ipv6 = std::array<std::uint8_t, 16>;

// An IPv4 address in host order.
Kind kindOf(std::uint32_t ipv4);
// An IPv4 address mapped into IPv6 (::ffff:192.0.2.1) is of its IPv4 address's kind. Any
// prefix not set aside is the internet's, 2000::/3 and beyond alike: one handed out tomorrow
// must not make a game open without a code.
Kind kindOf(const Ipv6& ipv6);

// The internet's kind reaches; the documentation ranges only with `documentationIsInternet`,
// since the tests' labs number their simulated internet from them.
bool internetReaches(Kind kind, bool documentationIsInternet);
// Whether the documentation ranges are the internet here: DUPLINCA_RED_TEST_INTERNET=1, set by
// the labs only.
bool documentationIsInternet();

}  // namespace network::address

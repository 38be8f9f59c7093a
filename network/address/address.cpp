// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/address/address.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace network::address {
namespace {

// Sorts an IP address into a Kind by walking a table of prefixes in order: the first match wins,
// and no match means Internet. An IPv4 address is spread over the leading bytes of an Ipv6, so
// that one comparison serves both tables, while an IPv4 address mapped into IPv6 is turned back
// into a number and judged by the IPv4 table. internetReaches turns the kind into a yes or no, the
// caller deciding by a flag whether documentation ranges count.
struct Range {
    Ipv6 first;  // its leading bytes, the rest zero (an IPv4 range in the first four)
    int bits;
    Kind kind;
};

// The first range an address lies in gives its kind.
constexpr std::array<Range, 15> kIpv4{{
    {{0}, 8, Kind::Unspecified},
    {{10}, 8, Kind::Private},
    {{100, 64}, 10, Kind::Shared},
    {{127}, 8, Kind::Loopback},
    {{169, 254}, 16, Kind::LinkLocal},
    {{172, 16}, 12, Kind::Private},
    {{192, 0, 0}, 24, Kind::Special},        // protocol assignments
    {{192, 0, 2}, 24, Kind::Documentation},
    {{192, 88, 99}, 24, Kind::Special},      // the old 6to4 relays
    {{192, 168}, 16, Kind::Private},
    {{198, 18}, 15, Kind::Special},          // benchmarking
    {{198, 51, 100}, 24, Kind::Documentation},
    {{203, 0, 113}, 24, Kind::Documentation},
    {{224}, 4, Kind::Multicast},
    {{240}, 4, Kind::Reserved},
}};
// The two 128-bit rows lie inside ::/96 and must stay above it, or :: and ::1 would come out as
// Special.
constexpr std::array<Range, 10> kIpv6{{
    {{}, 128, Kind::Unspecified},
    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, Kind::Loopback},
    {{}, 96, Kind::Special},                            // the old IPv4-compatible
    {{0x01, 0x00}, 64, Kind::Special},                  // discard only
    {{0x20, 0x01, 0x0d, 0xb8}, 32, Kind::Documentation},
    {{0x3f, 0xff}, 20, Kind::Documentation},
    {{0xfc}, 7, Kind::Private},
    {{0xfe, 0x80}, 10, Kind::LinkLocal},
    {{0xfe, 0xc0}, 10, Kind::Special},                  // the old site-local
    {{0xff}, 8, Kind::Multicast},
}};

constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

// Only the address is masked, so a row's bytes must be zero past its prefix. For 172.16/12 the
// second byte has n = 4 and mask 0xf0: 20 gives 16 and matches, 32 stays 32 and does not.
bool within(const Ipv6& bytes, const Range& r) {
    for (int bit = 0; bit < r.bits; bit += 8) {
        const int n = std::min(8, r.bits - bit);
        const auto mask = static_cast<std::uint8_t>(0xff << (8 - n));
        if ((bytes[bit / 8] & mask) != r.first[bit / 8]) return false;
    }
    return true;
}

template <std::size_t N>
Kind kindIn(const Ipv6& bytes, const std::array<Range, N>& ranges) {
    const auto found = std::find_if(ranges.begin(), ranges.end(), [&](const Range& r) { return within(bytes, r); });
    return found == ranges.end() ? Kind::Internet : found->kind;
}

}  // namespace

Kind kindOf(std::uint32_t ipv4) {
    Ipv6 bytes{};
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(ipv4 >> (24 - 8 * i));
    return kindIn(bytes, kIpv4);
}

Kind kindOf(const Ipv6& ipv6) {
    if (!std::equal(kMapped.begin(), kMapped.end(), ipv6.begin())) return kindIn(ipv6, kIpv6);
    std::uint32_t ipv4 = 0;
    for (int i = 12; i < 16; ++i) ipv4 = ipv4 << 8 | ipv6[i];
    return kindOf(ipv4);
}

bool internetReaches(Kind kind, bool documentationIsInternet) {
    return kind == Kind::Internet || (kind == Kind::Documentation && documentationIsInternet);
}

bool documentationIsInternet() {
    const char* test = std::getenv("DUPLINCA_RED_TEST_INTERNET");
    return test && std::strcmp(test, "1") == 0;
}

}  // namespace network::address

// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/admission/peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace network::peer {
namespace {

struct Range {
    std::array<std::uint8_t, 16> first;  // its leading bytes; the rest zero
    int bits;
    bool documentation = false;
};

// The ranges that are not the internet's. Anything else in IPv6, 2000::/3 and beyond alike,
// counts as reachable: a prefix handed out tomorrow must not make a game open without a code.
constexpr std::array<Range, 16> kIpv4Reserved{{
    {{0}, 8},                           // "this network"
    {{10}, 8},                          // private
    {{100, 64}, 10},                    // shared by a carrier's NAT
    {{127}, 8},                         // loopback
    {{169, 254}, 16},                   // link-local
    {{172, 16}, 12},                    // private
    {{192, 0, 0}, 24},                  // protocol assignments
    {{192, 0, 2}, 24, true},            // documentation
    {{192, 88, 99}, 24},                // the old 6to4 relays
    {{192, 168}, 16},                   // private
    {{198, 18}, 15},                    // benchmarking
    {{198, 51, 100}, 24, true},         // documentation
    {{203, 0, 113}, 24, true},          // documentation
    {{224}, 4},                         // multicast
    {{240}, 4},                         // reserved, and the broadcast address
    {{255, 255, 255, 255}, 32},
}};
constexpr std::array<Range, 8> kIpv6Reserved{{
    {{}, 96},                                             // unspecified, loopback, the old IPv4-compatible
    {{0x01, 0x00}, 64},                                   // discard only
    {{0x20, 0x01, 0x0d, 0xb8}, 32, true},                 // documentation
    {{0x3f, 0xff}, 20, true},                             // documentation
    {{0xfc}, 7},                                          // unique local
    {{0xfe, 0x80}, 10},                                   // link-local
    {{0xfe, 0xc0}, 10},                                   // the old site-local
    {{0xff}, 8},                                          // multicast
}};

bool within(const std::array<std::uint8_t, 16>& bytes, const Range& r) {
    for (int bit = 0; bit < r.bits; bit += 8) {
        const int n = std::min(8, r.bits - bit);
        const auto mask = static_cast<std::uint8_t>(0xff << (8 - n));
        if ((bytes[bit / 8] & mask) != r.first[bit / 8]) return false;
    }
    return true;
}

template <std::size_t N>
bool reachable(const std::array<std::uint8_t, 16>& bytes, const std::array<Range, N>& reserved, bool documentation) {
    for (const Range& r : reserved)
        if (within(bytes, r)) return r.documentation && documentation;
    return true;
}

std::uint64_t leading(const std::array<std::uint8_t, 16>& bytes, int count) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | (i < count ? bytes[i] : 0);
    return bits;
}

constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<PeerAddress> PeerAddress::of(const sockaddr* address, socklen_t size) {
    PeerAddress peer;
    if (address->sa_family == AF_INET && size >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        peer.ipv4 = true;
        std::memcpy(peer.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        return peer;
    }
    if (address->sa_family != AF_INET6 || size < static_cast<socklen_t>(sizeof(sockaddr_in6))) return std::nullopt;
    std::memcpy(peer.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    if (std::equal(kMapped.begin(), kMapped.end(), peer.bytes.begin())) {
        peer.ipv4 = true;
        std::copy(peer.bytes.begin() + 12, peer.bytes.end(), peer.bytes.begin());
        std::fill(peer.bytes.begin() + 4, peer.bytes.end(), 0);
    }
    return peer;
}

std::optional<PeerAddress> PeerAddress::parse(std::string_view text) {
    const std::string terminated(text);
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    v4.sin_family = AF_INET;
    v6.sin6_family = AF_INET6;
    if (::inet_pton(AF_INET, terminated.c_str(), &v4.sin_addr) == 1)
        return of(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    if (::inet_pton(AF_INET6, terminated.c_str(), &v6.sin6_addr) == 1)
        return of(reinterpret_cast<const sockaddr*>(&v6), sizeof v6);
    return std::nullopt;
}

PrefixKey PeerAddress::key(Reach reach) const {
    if (ipv4) return {leading(bytes, reach == Reach::Address ? 4 : 3), true};
    return {leading(bytes, reach == Reach::Address ? 8 : 6), false};
}

std::string PeerAddress::text() const {
    char shown[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(ipv4 ? AF_INET : AF_INET6, bytes.data(), shown, sizeof shown);
    return shown;
}

bool internetReaches(const PeerAddress& address) {
    const char* test = std::getenv("DUPLINCA_RED_TEST_INTERNET");
    return internetReaches(address, test && std::strcmp(test, "1") == 0);
}

bool internetReaches(const PeerAddress& address, bool documentationIsInternet) {
    if (address.ipv4) return reachable(address.bytes, kIpv4Reserved, documentationIsInternet);
    return reachable(address.bytes, kIpv6Reserved, documentationIsInternet);
}

bool internetReaches(std::uint32_t ipv4, bool documentationIsInternet) {
    PeerAddress address;
    address.ipv4 = true;
    for (int i = 0; i < 4; ++i) address.bytes[i] = static_cast<std::uint8_t>(ipv4 >> (24 - 8 * i));
    return internetReaches(address, documentationIsInternet);
}

}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/admission/peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "network/address/address.h"

namespace network::peer {
namespace {

std::uint64_t leading(const std::array<std::uint8_t, 16>& bytes, int count) {
    std::uint64_t bits = 0;
    // All eight rounds run whatever the count, so that a byte lands at the same place in a short
    // prefix as in a long one.
    for (int i = 0; i < 8; ++i) bits = bits << 8 | (i < count ? bytes[i] : 0);
    return bits;
}

constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<PeerAddress> PeerAddress::of(const sockaddr* address, socklen_t size) {
    PeerAddress peer;
    // The size is checked before the cast, so that no more is read than the caller says is there.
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
        // Clears the mapped prefix's 0xff bytes too: operator== compares all sixteen, and the same
        // peer seen through an IPv4 socket has zeros there.
        std::fill(peer.bytes.begin() + 4, peer.bytes.end(), 0);
    }
    return peer;
}

std::optional<PeerAddress> PeerAddress::parse(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;  // inet_pton would stop there
    // inet_pton() needs a terminating zero, which a string_view does not promise.
    const std::string terminated(text);
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    v4.sin_family = AF_INET;
    v6.sin6_family = AF_INET6;
    if (::inet_pton(AF_INET, terminated.c_str(), &v4.sin_addr) == 1)
        return of(reinterpret_cast<const sockaddr*>(&v4), sizeof v4);
    // Going through of() makes a mapped address typed as text come out as IPv4, just as an
    // accepted one does.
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
    return internetReaches(address, network::address::documentationIsInternet());
}

bool internetReaches(const PeerAddress& address, bool documentationIsInternet) {
    namespace kinds = network::address;
    if (!address.ipv4) return kinds::internetReaches(kinds::kindOf(address.bytes), documentationIsInternet);
    std::uint32_t ipv4 = 0;
    for (int i = 0; i < 4; ++i) ipv4 = ipv4 << 8 | address.bytes[i];
    return kinds::internetReaches(kinds::kindOf(ipv4), documentationIsInternet);
}

}  // namespace network::peer

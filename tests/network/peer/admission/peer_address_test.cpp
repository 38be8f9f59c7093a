// SPDX-License-Identifier: GPL-3.0-or-later
// A peer's address: read from what accept() gives, sorted by address and network, and told
// apart as the internet's or not.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "network/peer/admission/peer_address.h"

namespace network::peer {
namespace {

PeerAddress at(const char* text) {
    const auto address = PeerAddress::parse(text);
    EXPECT_TRUE(address) << text;
    return address.value_or(PeerAddress{});
}

struct ReachCase {
    const char* address;
    bool internet;        // as a player's machine sees it
    bool inTheLabs = false;  // with the documentation ranges counted as the internet
};

// The ranges are network/address's (tested there); here, that each family is asked as itself,
// an IPv4 peer mapped into IPv6 as IPv4, and the documentation ranges as the labs want them.
TEST(PeerAddress, TellsTheInternetsAddressesFromTheRest) {
    for (const ReachCase& c : std::initializer_list<ReachCase>{
             {"8.8.8.8", true, true},             {"10.0.0.1", false},
             {"100.64.0.1", false},               {"127.1.2.3", false},
             {"203.0.113.2", false, true},        {"32.1.13.184", true, true},  // 2001:db8's bytes, in IPv4
             {"2600::1", true, true},             {"a00::1", true, true},       // 10/8's bytes, in IPv6
             {"::", false},                       {"::1", false},
             {"fd12:3456::1", false},             {"fe80::1", false},
             {"2001:db8::7", false, true},        {"3fff:0fff::1", false, true},
             {"::ffff:10.0.0.1", false},          {"::ffff:8.8.8.8", true, true},
             {"::ffff:192.0.2.1", false, true},   {"::192.0.2.1", false}}) {
        EXPECT_EQ(internetReaches(at(c.address), false), c.internet) << c.address;
        EXPECT_EQ(internetReaches(at(c.address), true), c.internet || c.inTheLabs) << c.address << " in the labs";
    }
    EXPECT_FALSE(PeerAddress::parse("mesa.local"));
    EXPECT_FALSE(PeerAddress::parse("[::1]"));
    EXPECT_FALSE(PeerAddress::parse(""));
    EXPECT_FALSE(PeerAddress::parse(std::string_view("192.0.2.1\0.9", 12)));
}

TEST(PeerAddress, CountsAnIpv6HomeAsOneAddressAndSortsNetworks) {
    const PrefixKey home = at("2001:db8:c:35::1").key(Reach::Address);
    EXPECT_EQ(at("2001:db8:c:35:ffff:1:2:3").key(Reach::Address), home) << "one /64";
    EXPECT_NE(at("2001:db8:c:36::1").key(Reach::Address), home);
    EXPECT_EQ(at("2001:db8:c:36::1").key(Reach::Network), at("2001:db8:c:ff00::9").key(Reach::Network)) << "one /48";
    EXPECT_NE(at("2001:db8:d:35::1").key(Reach::Network), at("2001:db8:c:35::1").key(Reach::Network));
    EXPECT_NE(at("192.0.2.1").key(Reach::Address), at("192.0.2.2").key(Reach::Address));
    EXPECT_EQ(at("192.0.2.1").key(Reach::Network), at("192.0.2.254").key(Reach::Network)) << "one /24";
    EXPECT_NE(at("192.0.3.1").key(Reach::Network), at("192.0.2.1").key(Reach::Network));
    // IPv4 and IPv6 never share a key, however their bits fall.
    EXPECT_NE(at("192.0.2.1").key(Reach::Address), at("::c000:201").key(Reach::Address));
    EXPECT_NE(at("0.0.0.0").key(Reach::Network), at("::").key(Reach::Network));
}

TEST(PeerAddress, ReadsAnIpv4PeerOfADualStackListenerAsIpv4) {
    sockaddr_in6 six{};
    six.sin6_family = AF_INET6;
    ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:192.0.2.9", &six.sin6_addr), 1);
    const auto mapped = PeerAddress::of(reinterpret_cast<const sockaddr*>(&six), sizeof six);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(*mapped, at("192.0.2.9"));
    EXPECT_TRUE(mapped->ipv4);
    sockaddr_in four{};
    four.sin_family = AF_INET;
    EXPECT_FALSE(PeerAddress::of(reinterpret_cast<const sockaddr*>(&four), 4)) << "cut short";
    sockaddr local{};
    local.sa_family = AF_UNIX;
    EXPECT_FALSE(PeerAddress::of(&local, sizeof local));
}

}  // namespace
}  // namespace network::peer

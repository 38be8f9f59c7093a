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

TEST(PeerAddress, TellsTheInternetsAddressesFromTheRest) {
    for (const ReachCase& c : std::initializer_list<ReachCase>{
             {"8.8.8.8", true, true},             {"1.1.1.1", true, true},
             {"100.63.255.255", true, true},       {"100.128.0.0", true, true},
             {"172.15.255.255", true, true},       {"172.32.0.0", true, true},
             {"11.0.0.1", true, true},             {"223.255.255.254", true, true},
             {"0.0.0.0", false},                   {"0.1.2.3", false},
             {"10.0.0.1", false},                  {"10.255.255.255", false},
             {"100.64.0.1", false},                {"100.127.255.254", false},  // a carrier's NAT
             {"127.0.0.1", false},                 {"127.1.2.3", false},
             {"169.254.10.1", false},              {"172.16.0.1", false},
             {"172.31.255.255", false},            {"192.168.1.20", false},
             {"192.0.0.8", false},                 {"192.88.99.1", false},
             {"198.18.0.1", false},                {"198.19.255.255", false},
             {"224.0.0.251", false},               {"239.255.255.250", false},
             {"240.0.0.1", false},                 {"255.255.255.255", false},
             {"192.0.2.7", false, true},           {"198.51.100.4", false, true},
             {"203.0.113.2", false, true},
             {"2a00:1450:4007:80e::200e", true, true}, {"2001:4860::8888", true, true},
             {"2002:c000:204::1", true, true},     {"2001:0:4136:e378::1", true, true},  // 6to4, Teredo
             {"2600::1", true, true},              {"3ffe::1", true, true},
             {"4000::1", true, true},              {"64:ff9b::808:808", true, true},  // unsure: the internet's
             {"::", false},                        {"::1", false},
             {"::192.0.2.1", false},               {"100::1", false},
             {"fc00::1", false},                   {"fd12:3456::1", false},
             {"fe80::1", false},                   {"febf::1", false},
             {"fec0::1", false},                   {"ff02::1", false},
             {"ff0e::1", false},                   {"::ffff:10.0.0.1", false},
             {"::ffff:8.8.8.8", true, true},       {"2001:db8::7", false, true},
             {"2001:db8:c:35::1", false, true},    {"3fff:0fff::1", false, true},
             {"3fff:1000::1", true, true},         {"2001:db9::1", true, true}}) {
        EXPECT_EQ(internetReaches(at(c.address), false), c.internet) << c.address;
        EXPECT_EQ(internetReaches(at(c.address), true), c.internet || c.inTheLabs) << c.address << " in the labs";
    }
    EXPECT_FALSE(PeerAddress::parse("mesa.local"));
    EXPECT_FALSE(PeerAddress::parse("[::1]"));
    EXPECT_FALSE(PeerAddress::parse(""));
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

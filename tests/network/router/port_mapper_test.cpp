// SPDX-License-Identifier: GPL-3.0-or-later
// Which outside addresses a router reports are the internet's, which name a host at all, how
// long a mapping lasts and how often the router is checked.
#include "network/router/port_mapper.h"

#include <gtest/gtest.h>

namespace {

// The ranges are network/address's (tested there); here, that a router's outside address is
// asked as IPv4 alone, and the documentation ranges are the internet's only in the labs.
TEST(OutsideAddresses, AreTheInternetsInIpv4AloneAndTheDocumentationRangesInTheLabs) {
    using network::router::internetAddress;
    ::unsetenv("DUPLINCA_RED_TEST_INTERNET");
    EXPECT_TRUE(internetAddress(QHostAddress("81.2.69.160")));
    EXPECT_FALSE(internetAddress(QHostAddress("100.64.0.1"))) << "a carrier's NAT";
    EXPECT_FALSE(internetAddress(QHostAddress("192.168.1.1"))) << "another router in front";
    EXPECT_FALSE(internetAddress(QHostAddress("203.0.113.1")));
    EXPECT_FALSE(internetAddress(QHostAddress("2a00:1450:4007:80e::200e"))) << "no outside address of IPv4's NAT";
    EXPECT_FALSE(internetAddress(QHostAddress())) << "none given";
    ::setenv("DUPLINCA_RED_TEST_INTERNET", "1", 1);
    EXPECT_TRUE(internetAddress(QHostAddress("203.0.113.1")));
    EXPECT_TRUE(internetAddress(QHostAddress("198.51.100.7")));
    EXPECT_FALSE(internetAddress(QHostAddress("10.1.2.3")));
    EXPECT_FALSE(internetAddress(QHostAddress("2001:db8::1")));
    ::unsetenv("DUPLINCA_RED_TEST_INTERNET");
}

// An outside address must name one host: a router that reports another gives no way in.
TEST(OutsideAddresses, OnlyAUnicastAddressNeitherLoopbackNorUnspecifiedNamesAHost) {
    const struct {
        const char* address;
        bool host;
    } cases[] = {{"0.0.0.0", false},       {"0.255.255.255", false}, {"1.0.0.0", true},       {"126.255.255.255", true},
                 {"127.0.0.1", false},     {"127.0.0.5", false},     {"127.255.255.255", false}, {"128.0.0.0", true},
                 {"10.0.0.1", true},       {"100.64.0.1", true},     {"203.0.113.1", true},   {"223.255.255.255", true},
                 {"224.0.0.1", false},     {"239.255.255.250", false}, {"240.0.0.1", false},  {"255.255.255.255", false}};
    for (const auto& c : cases) {
        const quint32 address = QHostAddress(QString::fromLatin1(c.address)).toIPv4Address();
        EXPECT_EQ(network::router::hostAddress(address), c.host) << c.address;
    }
}

TEST(Lease, AnHourUnlessATestShortensItToHalfAMinuteOrMore) {
    ::unsetenv("DUPLINCA_RED_LEASE_SECONDS");
    EXPECT_EQ(network::router::leaseTime(), std::chrono::hours(1));
    for (const auto& [text, seconds] : {std::pair{"30", 30}, {"29", 3600}, {"90", 90}, {"x", 3600}, {"99999", 3600}}) {
        ::setenv("DUPLINCA_RED_LEASE_SECONDS", text, 1);
        EXPECT_EQ(network::router::leaseTime(), std::chrono::seconds(seconds)) << text;
    }
    ::unsetenv("DUPLINCA_RED_LEASE_SECONDS");
}

TEST(Checks, EveryMinuteUnlessATestShortensIt) {
    ::unsetenv("DUPLINCA_RED_CHECK_SECONDS");
    EXPECT_EQ(network::router::checkTime(), std::chrono::minutes(1));
    for (const auto& [text, seconds] : {std::pair{"1", 1}, {"0", 60}, {"5s", 60}, {"", 60}, {"3601", 60}}) {
        ::setenv("DUPLINCA_RED_CHECK_SECONDS", text, 1);
        EXPECT_EQ(network::router::checkTime(), std::chrono::seconds(seconds)) << text;
    }
    ::unsetenv("DUPLINCA_RED_CHECK_SECONDS");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Which outside addresses a router reports are the internet's, which name a host at all, how
// long a mapping lasts and how often the router is checked.
#include "network/router/port_mapper.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    const char* name;
    const char* address;
    bool internet;        // as a player's router reports it
    bool internetInLabs;  // with the documentation ranges taken for the internet
};

class Classified : public ::testing::TestWithParam<AddressCase> {};

TEST_P(Classified, AsTheInternetOrNot) {
    const quint32 address = QHostAddress(QString::fromLatin1(GetParam().address)).toIPv4Address();
    EXPECT_EQ(network::router::internetAddress(address, false), GetParam().internet);
    EXPECT_EQ(network::router::internetAddress(address, true), GetParam().internetInLabs);
}

INSTANTIATE_TEST_SUITE_P(
    OutsideAddresses, Classified,
    ::testing::Values(AddressCase{"Public", "81.2.69.160", true, true},
                      AddressCase{"JustBelowPrivate10", "9.255.255.255", true, true},
                      AddressCase{"Private10", "10.1.2.3", false, false},
                      AddressCase{"JustAbovePrivate10", "11.0.0.0", true, true},
                      AddressCase{"SharedFirst", "100.64.0.0", false, false},
                      AddressCase{"SharedLast", "100.127.255.255", false, false},
                      AddressCase{"JustAboveShared", "100.128.0.0", true, true},
                      AddressCase{"Loopback", "127.0.0.1", false, false},
                      AddressCase{"LinkLocal", "169.254.10.1", false, false},
                      AddressCase{"Private172Last", "172.31.255.255", false, false},
                      AddressCase{"JustAbovePrivate172", "172.32.0.0", true, true},
                      AddressCase{"Private192", "192.168.1.1", false, false},
                      AddressCase{"Documentation1", "192.0.2.1", false, true},
                      AddressCase{"Documentation2", "198.51.100.7", false, true},
                      AddressCase{"Documentation3", "203.0.113.1", false, true},
                      AddressCase{"Benchmarking", "198.19.0.1", false, false},
                      AddressCase{"Multicast", "224.0.0.251", false, false},
                      AddressCase{"Reserved", "240.0.0.1", false, false},
                      AddressCase{"Broadcast", "255.255.255.255", false, false},
                      AddressCase{"ThisNetwork", "0.1.2.3", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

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

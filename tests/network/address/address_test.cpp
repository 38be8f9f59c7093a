// SPDX-License-Identifier: GPL-3.0-or-later
// Which addresses are the internet's and what the others are, at the edges of each range; the
// documentation ranges the internet's only in the labs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <initializer_list>

#include "network/address/address.h"

namespace network::address {
namespace {

// Checks how addresses are sorted into kinds and which of those kinds the internet reaches. Text
// goes through kindOfText into one of two kindOf overloads, an IPv4 address as a number and an
// IPv6 address as its bytes, and each table row compares the result with the kind beside it. The
// Reach tests start from the kinds instead, with the labs' setting passed as an argument, and then
// look at how that setting is read from the environment, which the whole test process shares.
struct KindCase {
    const char* address;
    Kind kind;
};

Kind kindOfText(const char* text) {
    in_addr four{};
    if (::inet_pton(AF_INET, text, &four) == 1) return kindOf(ntohl(four.s_addr));
    Ipv6 six{};
    EXPECT_EQ(::inet_pton(AF_INET6, text, six.data()), 1) << text;
    return kindOf(six);
}

// Every row is checked even after one fails. The address goes into the message because all rows
// fail at the same source line.
void expectKinds(std::initializer_list<KindCase> cases) {
    for (const KindCase& c : cases) EXPECT_EQ(kindOfText(c.address), c.kind) << c.address;
}

TEST(Kinds, OfIpv4AtTheEdgesOfEachRange) {
    expectKinds({
        {"8.8.8.8", Kind::Internet},           {"81.2.69.160", Kind::Internet},
        {"1.0.0.0", Kind::Internet},           {"223.255.255.255", Kind::Internet},
        {"0.0.0.0", Kind::Unspecified},        {"0.255.255.255", Kind::Unspecified},
        {"9.255.255.255", Kind::Internet},     {"10.0.0.0", Kind::Private},
        {"10.255.255.255", Kind::Private},     {"11.0.0.0", Kind::Internet},
        {"100.63.255.255", Kind::Internet},    {"100.64.0.0", Kind::Shared},
        {"100.127.255.255", Kind::Shared},     {"100.128.0.0", Kind::Internet},
        {"126.255.255.255", Kind::Internet},   {"127.0.0.0", Kind::Loopback},
        {"127.255.255.255", Kind::Loopback},   {"128.0.0.0", Kind::Internet},
        {"169.253.255.255", Kind::Internet},   {"169.254.10.1", Kind::LinkLocal},
        {"169.255.0.0", Kind::Internet},       {"172.15.255.255", Kind::Internet},
        {"172.16.0.0", Kind::Private},         {"172.31.255.255", Kind::Private},
        {"172.32.0.0", Kind::Internet},        {"192.0.0.8", Kind::Special},
        {"192.0.1.0", Kind::Internet},         {"192.0.2.0", Kind::Documentation},
        {"192.0.2.255", Kind::Documentation},  {"192.0.3.0", Kind::Internet},
        {"192.88.99.1", Kind::Special},        {"192.167.255.255", Kind::Internet},
        {"192.168.0.0", Kind::Private},        {"192.168.255.255", Kind::Private},
        {"192.169.0.0", Kind::Internet},       {"198.17.255.255", Kind::Internet},
        {"198.18.0.0", Kind::Special},         {"198.19.255.255", Kind::Special},
        {"198.20.0.0", Kind::Internet},        {"198.51.100.4", Kind::Documentation},
        {"198.51.101.0", Kind::Internet},      {"203.0.112.255", Kind::Internet},
        {"203.0.113.2", Kind::Documentation},  {"224.0.0.0", Kind::Multicast},
        {"239.255.255.250", Kind::Multicast},  {"240.0.0.0", Kind::Reserved},
        {"255.255.255.255", Kind::Reserved},
    });
}

TEST(Kinds, OfIpv6AndOfIpv4MappedIntoIt) {
    expectKinds({
        {"2a00:1450:4007:80e::200e", Kind::Internet}, {"2001:4860::8888", Kind::Internet},
        {"2002:c000:204::1", Kind::Internet},  // 6to4
        {"2001:0:4136:e378::1", Kind::Internet},      // Teredo
        {"2600::1", Kind::Internet},                  {"3ffe::1", Kind::Internet},
        {"4000::1", Kind::Internet},                  {"64:ff9b::808:808", Kind::Internet},  // unsure: the internet's
        {"::", Kind::Unspecified},                    {"::1", Kind::Loopback},
        {"::2", Kind::Special},                       {"::192.0.2.1", Kind::Special},  // IPv4-compatible, not mapped
        {"100::1", Kind::Special},                    {"100:0:0:1::", Kind::Internet},
        {"2001:db7:ffff::1", Kind::Internet},         {"2001:db8::7", Kind::Documentation},
        {"2001:db8:ffff::1", Kind::Documentation},    {"2001:db9::1", Kind::Internet},
        {"3fff::1", Kind::Documentation},             {"3fff:fff::1", Kind::Documentation},
        {"3fff:1000::1", Kind::Internet},             {"fbff::1", Kind::Internet},
        {"fc00::1", Kind::Private},                   {"fd12:3456::1", Kind::Private},
        {"fe7f::1", Kind::Internet},                  {"fe80::1", Kind::LinkLocal},
        {"febf::1", Kind::LinkLocal},                 {"fec0::1", Kind::Special},
        {"ff02::1", Kind::Multicast},                 {"ff0e::1", Kind::Multicast},
        {"::ffff:8.8.8.8", Kind::Internet},           {"::ffff:10.0.0.1", Kind::Private},
        {"::ffff:127.0.0.1", Kind::Loopback},         {"::ffff:192.0.2.1", Kind::Documentation},
        {"::fffe:10.0.0.1", Kind::Internet},  // not mapped: no 10.0.0.1
    });
}

// The kinds are listed by hand, so a kind added to the enumeration has to be added here to be
// checked.
TEST(Reach, TheInternetsKindAloneAndTheDocumentationRangesInTheLabs) {
    for (const Kind kind : {Kind::Internet, Kind::Unspecified, Kind::Loopback, Kind::Private, Kind::Shared,
                            Kind::LinkLocal, Kind::Documentation, Kind::Multicast, Kind::Reserved, Kind::Special}) {
        EXPECT_EQ(internetReaches(kind, false), kind == Kind::Internet) << static_cast<int>(kind);
        EXPECT_EQ(internetReaches(kind, true), kind == Kind::Internet || kind == Kind::Documentation)
            << static_cast<int>(kind) << " in the labs";
    }
}

// The variable is removed first so that one inherited from the shell cannot decide the result, and
// last so that later tests in the process do not see it. The setting has to be read at each call:
// an answer kept from the first check, without the variable, would fail the "1" row.
TEST(Reach, TheDocumentationRangesAreTheInternetsOnlyWhenTheLabsSaySo) {
    ::unsetenv("DUPLINCA_RED_TEST_INTERNET");
    EXPECT_FALSE(documentationIsInternet());
    // Only the exact text "1" turns the setting on, so a trailing space is enough to leave it off.
    // The first row spells out std::pair to give the list its element type; the bare braces after
    // it convert to that.
    for (const auto& [text, labs] : {std::pair{"1", true}, {"0", false}, {"", false}, {"yes", false}, {"1 ", false}}) {
        ::setenv("DUPLINCA_RED_TEST_INTERNET", text, 1);
        EXPECT_EQ(documentationIsInternet(), labs) << '"' << text << '"';
    }
    ::unsetenv("DUPLINCA_RED_TEST_INTERNET");
}

}  // namespace
}  // namespace network::address

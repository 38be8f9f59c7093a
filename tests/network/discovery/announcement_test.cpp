// SPDX-License-Identifier: GPL-3.0-or-later
// What a game's announcement says, and how an announcement from the network is read: what is
// sent is read back as it was, and what no announcer of ours would send is not used.
#include <gtest/gtest.h>

#include "network/discovery/announcement.h"

namespace {

// Checks both directions of a game's announcement: the name and TXT records built from a build and
// a host, and what is made of records and names that arrive. One test feeds the records from
// txtRecords straight into readTxt, so the two must agree on keys and limits; the others give the
// reading side hand-made input. A record that cannot be used leaves its field empty and does not
// spoil the other field.
std::string utf8(const QString& text) { return text.toStdString(); }

TEST(Announcement, NameIsTheBuildOnThisHostWithinOneDnsLabel) {
    EXPECT_EQ(utf8(network::discovery::instanceName("Zelpo", "portatil")), "Zelpo en portatil");
    EXPECT_EQ(utf8(network::discovery::instanceName("Duplinca", "")), "Duplinca");

    // A Linux host name takes up to 64 bytes, a DNS label 63: Avahi refuses a longer name.
    const QString longHost = QString(50, 'a') + QStringLiteral("ñ") + "b";  // the cut falls inside the ñ
    // "Duplinca en " takes 12 bytes and the 50 letters bring it to 62. The ñ needs two more, 64 in
    // all, so it has to be dropped whole for the name to stay within 63.
    const QString name = network::discovery::instanceName("Duplinca", longHost);
    EXPECT_LE(name.toUtf8().size(), 63);
    EXPECT_TRUE(name.startsWith("Duplinca en aaaa"));
    EXPECT_EQ(QString::fromUtf8(name.toUtf8()), name) << "cut between the bytes of one character";
    EXPECT_EQ(network::discovery::usableName(name), name) << "the browser would not list this machine's own game";
}

TEST(Announcement, WhatIsSentIsReadBack) {
    for (const auto& [build, host] : {std::pair{"Duplinca", "alfa"}, {"Zelpo", "equipo-de-María"},
                                      {"Zelpo", "a234567890123456789012345678901234567890123456789012345678901234"}}) {
        SCOPED_TRACE(host);
        const network::discovery::Announcement read = network::discovery::readTxt(network::discovery::txtRecords(build, QString::fromUtf8(host)));
        EXPECT_EQ(utf8(read.build), build);
        // left() counts characters, not bytes. The two agree here because the one host that is too
        // long, at 64, is plain ASCII; the accented one is far below the limit.
        EXPECT_EQ(read.host, QString::fromUtf8(host).left(network::discovery::kDnsLabelBytes));
    }
}

struct TxtCase {
    const char* name;
    QList<QByteArray> txt;
    const char* build;
    const char* host;
    friend void PrintTo(const TxtCase& c, std::ostream* os) { *os << c.name; }
};
class ReceivedTxt : public ::testing::TestWithParam<TxtCase> {};

TEST_P(ReceivedTxt, UsesOnlyWhatCanBeShownAsPlainText) {
    const network::discovery::Announcement read = network::discovery::readTxt(GetParam().txt);
    EXPECT_EQ(utf8(read.build), GetParam().build);
    EXPECT_EQ(utf8(read.host), GetParam().host);
}

// The LongestHost row keeps a pointer into these bytes, so the array has to outlive the tests and
// stay unchanged.
const QByteArray k63(63, 'h');
// A key counts where it first appears even without a value, so "build" hides the "build=Zelpo"
// after it. HostWithNul gives its length, 5 bytes for "host=" and 5 for the rest, because a plain
// C string would end at the zero byte and leave the acceptable "host=al".
INSTANTIATE_TEST_SUITE_P(Txt, ReceivedTxt, ::testing::Values(
    TxtCase{"KeysIgnoreCase", {"BUILD=Zelpo", "Host=beta"}, "Zelpo", "beta"},
    TxtCase{"FirstOfAKeyCounts", {"build=Zelpo", "build=Duplinca", "host=a", "host=b"}, "Zelpo", "a"},
    TxtCase{"KeyWithoutValueCountsAsFirst", {"build", "build=Zelpo", "host="}, "", ""},
    TxtCase{"UnknownBuild", {"build=zelpo", "host=beta"}, "", "beta"},
    TxtCase{"UnknownKeysAndNoKey", {"=Zelpo", "txtvers=1", "", "host=beta"}, "", "beta"},
    TxtCase{"LongestHost", {"host=" + k63}, "", k63.constData()},
    TxtCase{"HostTooLong", {"host=" + k63 + "h"}, "", ""},
    TxtCase{"HostWithNewLine", {"host=alfa\nGanaste"}, "", ""},
    TxtCase{"HostWithTab", {"host=a\tb"}, "", ""},
    TxtCase{"HostWithBidiOverride", {"host=alfa\u202Eetsanag"}, "", ""},
    TxtCase{"HostWithLineSeparator", {"host=alfa\u2028beta"}, "", ""},
    TxtCase{"HostNotUtf8", {"host=alfa\xff"}, "", ""},
    TxtCase{"HostWithNul", {QByteArray("host=al\0fa", 10)}, "", ""},
    TxtCase{"HostAccentedAndEmoji", {"host=Nuñez\xF0\x9F\x83\x8F"}, "", "Nuñez\xF0\x9F\x83\x8F"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReceivedName, ListedOnlyWhenOneLineOfPlainText) {
    for (const char* good : {"Duplinca en alfa", "Zelpo en alfa #2", "Partida de Nuñez \xF0\x9F\x83\x8F"})
        EXPECT_TRUE(network::discovery::usableName(QString::fromUtf8(good))) << good;
    // U+202E reverses the direction of the text after it and U+2029 starts a new paragraph.
    // Neither is an ASCII control character, so a check for those alone would let both through.
    for (const char* bad : {"", "Duplinca\nen alfa", "Duplinca en \u202Eafla", "a\u2029b", "tab\there"})
        EXPECT_FALSE(network::discovery::usableName(QString::fromUtf8(bad))) << bad;
    // Both names have 63 characters, but the ñ takes two bytes, so only the first fits: the limit
    // is on bytes.
    EXPECT_TRUE(network::discovery::usableName(QString(63, 'n')));
    EXPECT_FALSE(network::discovery::usableName(QString(62, 'n') + QStringLiteral("ñ"))) << "64 bytes: no DNS label";
}

}  // namespace

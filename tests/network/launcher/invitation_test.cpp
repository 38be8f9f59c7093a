// SPDX-License-Identifier: GPL-3.0-or-later
// The invitation as written and as read back from what a chat makes of it.
#include <gtest/gtest.h>

#include <ostream>

#include "network/launcher/command_line/invitation.h"
#include "network/launcher/command_line/options.h"

namespace network::launcher {
namespace {

// A waiting side's word, and a joiner's (an answer, pasted where an invitation goes).
const std::string kWord = "ice1,w,Ab+/,abcdefghijklmnopqrstuv,s-2-1694498815-198.51.100.1-40000";
// Its second field is j where kWord has w, and that letter marks whose word it is:
// AnAnswerForAWord below expects OtherSide, not a word read.
const std::string kAnswer = "ice1,j,Ab+/,abcdefghijklmnopqrstuv,h-1-1-192.0.2.66-40000";

// The code goes in bare as K7QMX4RP, is written in two groups of four joined by a hyphen, and must
// come back bare. Writer and reader therefore have to change together.
TEST(Invitation, ReadsBackAsWritten) {
    const std::string text = invitationText({"203.0.113.7:5601", "[2001:db8::7]:5601"}, "K7QMX4RP");
    // The line break closing the pattern pins the end of the command: with no ICE word given,
    // nothing may follow the code on its line.
    EXPECT_NE(text.find("duplinca-red --join 203.0.113.7:5601 --code K7QM-X4RP\n"), std::string::npos) << text;
    EXPECT_NE(text.find("duplinca-red --join [2001:db8::7]:5601 --code K7QM-X4RP\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Código de la partida: K7QM-X4RP."), std::string::npos) << text;
    // Two addresses were written, one for each command, and the first is the one read back.
    EXPECT_EQ(readInvitation(text, kDefaultPort), (Invitation{"203.0.113.7", 5601, "K7QMX4RP"}));
    // The default port passed is 1, so the 5600 in the result can come from nowhere but the text.
    // An invitation written with no code reads back with an empty one.
    EXPECT_EQ(readInvitation(invitationText({"[2001:db8::7]:5600"}, ""), 1),
              (Invitation{"2001:db8::7", 5600, ""}));
}

// Each line of an invitation with an ICE word is whole, as a player types one.
TEST(Invitation, CarriesTheIceWordOnEveryLine) {
    const std::string& word = kWord;
    const std::string text = invitationText({"198.51.100.1:5600", "[2001:db8::7]:5600"}, "K7QMX4RP", word);
    // Matching from the verb to the line break shows that the word comes last and unbroken, so a
    // player who copies the line gets all of it.
    EXPECT_NE(text.find("Escribe: duplinca-red --join 198.51.100.1:5600 --code K7QM-X4RP --ice " + word + "\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("O bien: duplinca-red --join [2001:db8::7]:5600 --code K7QM-X4RP --ice " + word + "\n"),
              std::string::npos) << text;
    EXPECT_EQ(readInvitation(text, 1), (Invitation{"198.51.100.1", 5600, "K7QMX4RP", word}));
}

// An empty read means that the text holds no invitation, which is not the same as an invitation
// whose code is empty or whose ICE word was refused.
struct PastedCase {
    const char* name;
    std::string text;
    std::optional<Invitation> read;
};
// GoogleTest finds this through the type's namespace; without it a failure would show the struct's
// raw bytes.
void PrintTo(const PastedCase& c, std::ostream* os) { *os << c.name; }

class Pasted : public ::testing::TestWithParam<PastedCase> {};

TEST_P(Pasted, GivesTheComputerPortAndCodeAndIgnoresTheRest) {
    EXPECT_EQ(readInvitation(GetParam().text, kDefaultPort), GetParam().read);
}

using I = Invitation;
// Expected values run host, port, code, ICE word, refusal. A bad code or word costs just itself:
// 12345 leaves the code empty, and a damaged word leaves its reason in the refusal. A bad host or
// port costs the whole invitation, as 99999 and 0 do. In NoWordAfterIce, --code must not be
// swallowed as the value of --ice. The last case puts kLongestInvitation spaces before --join,
// beyond what the reader looks at.
INSTANTIATE_TEST_SUITE_P(Invitation, Pasted, ::testing::Values(
    PastedCase{"OneLine", "duplinca-red --join 198.51.100.4:6000 --code 123456", I{"198.51.100.4", 6000, "123456"}},
    PastedCase{"QuotedInAChat", "[21:04] Ana: toma\r\n> Escribe: duplinca-red --join 198.51.100.4:6000 --code 123456.\r\n",
               I{"198.51.100.4", 6000, "123456"}},
    PastedCase{"EqualsSigns", "--join=mesa.example:7000 --code=000001", I{"mesa.example", 7000, "000001"}},
    PastedCase{"ANewCodeRetyped", "--join 192.0.2.8 --code=k7qm-x4rp.", I{"192.0.2.8", kDefaultPort, "K7QMX4RP"}},
    PastedCase{"CodeFirst", "--code 654321 --join [2001:db8::1]:5602", I{"2001:db8::1", 5602, "654321"}},
    PastedCase{"NoPort", "duplinca-red --join 192.0.2.8 --code 111111", I{"192.0.2.8", kDefaultPort, "111111"}},
    PastedCase{"NoCode", "duplinca-red --join 192.0.2.8:5600", I{"192.0.2.8", 5600, ""}},
    PastedCase{"ACodeThatIsNone", "--join 192.0.2.8 --code 12345", I{"192.0.2.8", kDefaultPort, ""}},
    PastedCase{"TheFirstOfTwo", "--join 192.0.2.8:1 --code 111111\n--join 192.0.2.9:2 --code 222222",
               I{"192.0.2.8", 1, "111111"}},
    PastedCase{"Tabs", "\t--join\t192.0.2.8:5600\t", I{"192.0.2.8", 5600, ""}},
    PastedCase{"TheIceWord", "Escribe: duplinca-red --join 192.0.2.8 --code 111111 --ice " + kWord + ".",
               I{"192.0.2.8", kDefaultPort, "111111", kWord}},
    PastedCase{"TheIceWordAfterAnEqualsSign", "--ice=" + kWord + " --join 192.0.2.8", I{"192.0.2.8", kDefaultPort, "", kWord}},
    PastedCase{"ADamagedIceWord", "--join 192.0.2.8 --ice ice1,w,Ab+/,abcdefghijklmnopqrstuv,h-1-1-x-1",
               I{"192.0.2.8", kDefaultPort, "", "", ice::Refusal::BadCandidate}},
    PastedCase{"AnAnswerForAWord", "--join 192.0.2.8 --ice " + kAnswer,
               I{"192.0.2.8", kDefaultPort, "", "", ice::Refusal::OtherSide}},
    PastedCase{"NoWordAfterIce", "--join 192.0.2.8 --ice --code 111111",
               I{"192.0.2.8", kDefaultPort, "111111", "", ice::Refusal::Missing}},
    PastedCase{"AnAddressAlone", "192.0.2.8:5600", std::nullopt},
    PastedCase{"Nothing", "", std::nullopt},
    PastedCase{"JoinWithoutValue", "duplinca-red --join", std::nullopt},
    PastedCase{"ABadPort", "--join 192.0.2.8:99999 --code 123456", std::nullopt},
    PastedCase{"PortZero", "--join 192.0.2.8:0", std::nullopt},
    PastedCase{"ControlCharacters", "--join mesa\x1b]0;x\x07 --code 123456", std::nullopt},
    PastedCase{"TooFarIntoAHugeText", std::string(kLongestInvitation, ' ') + "--join 192.0.2.8", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace network::launcher

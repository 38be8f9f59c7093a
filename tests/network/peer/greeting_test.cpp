// SPDX-License-Identifier: GPL-3.0-or-later
// The lines two launchers say before the cable: the greeting and the answer as said, read back,
// and told apart from a cable's bytes or a stranger's before a byte is taken.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "network/peer/greeting.h"

namespace network::peer {
namespace {

// Checks the two line formats two launchers exchange, in both directions: a Greeting is turned
// into text by greetingLine and read back by parseGreeting, and an Answer goes through answerLine
// and parseAnswer. Before any of that reading, hearGreeting and hearAnswer look at raw bytes and
// say whether they hold a whole line, the beginning of one or something foreign, with the length
// of the line to take. Tables of named cases drive the reading and the hearing, and plain tests
// cover the round trips, every cut-off beginning and the words of the cable itself. This 35-byte
// greeting is the sample they share.
const std::string kSaid = "duplinca-red/1 1.00 Duplinca rev=2\n";

TEST(Greeting, NamesTheProgramItsVersionAndBuildAndReadsBack) {
    // With no code given, no code= field is written at all; an empty one would be refused on
    // reading, as the AnEmptyCode case shows.
    EXPECT_EQ(greetingLine({"1.00", "Duplinca"}), kSaid);
    // The code goes last, after rev=2, and its leading zero is kept because it is text and not a
    // number.
    EXPECT_EQ(greetingLine({"1.00", "Duplinca", "012345"}), "duplinca-red/1 1.00 Duplinca rev=2 code=012345\n");
    EXPECT_EQ(greetingLine({"1.00", "Duplinca", "K7QMX4RP"}), "duplinca-red/1 1.00 Duplinca rev=2 code=K7QMX4RP\n");
    // As a launcher of before said it, for the tests that stand for one.
    EXPECT_EQ(greetingLine({"1.00", "Zelpo", "", true}), "duplinca-red/1 1.00 Zelpo\n");
    // The longest that fit: with rev=2 and a code, version and build share 27 characters.
    for (const Greeting& g : {Greeting{"1.00", "Zelpo"}, Greeting{"2.3+git_1-a", "Duplinca"},
                              Greeting{std::string(kLongestField, '9'), std::string(kLongestField, 'Z')},
                              Greeting{std::string(kLongestField - 5, '9'), std::string(kLongestField, 'Z'), "999999"},
                              Greeting{std::string(kLongestField - 5, '9'), std::string(kLongestField, 'Z'), "YYYYYYYY"},
                              Greeting{std::string(kLongestField, '9'), std::string(kLongestField, 'Z'), "999999", true},
                              Greeting{std::string(kLongestField, '9'), std::string(kLongestField, 'Z'), "YYYYYYYY", true}}) {
        // An empty string is how greetingLine refuses, so the next check ends the test there: the
        // length and read-back checks would mean nothing on it.
        const std::string line = greetingLine(g);
        ASSERT_FALSE(line.empty()) << g.version << " " << g.build;
        // The fifth greeting just fits: 15 bytes of opening, 27 of version and build, the space
        // between them, 6 for " rev=2", 14 for " code=YYYYYYYY" and the newline make 64.
        EXPECT_LE(line.size(), kLongestLine);
        // The length heard must cover the newline too, or that byte would be left in front of
        // whatever follows.
        EXPECT_EQ(hearGreeting(line), (Hearing{Heard::Line, line.size()}));
        // The whole greeting is compared, so the flag for a launcher of before must also come
        // back, told only by the lack of rev=2 in the line.
        EXPECT_EQ(parseGreeting(line), g);
    }
    // What cannot be said is not said at all.
    for (const Greeting& g : {Greeting{"", "Duplinca"}, Greeting{"1.00", "Zel po"}, Greeting{"1.00", "<b>"},
                              Greeting{"1.00", std::string(kLongestField + 1, 'Z')}, Greeting{"1.00", "Zelpo", "12345"},
                              Greeting{"1.00", "Zelpo", "1234567"}, Greeting{"1.00", "Zelpo", "12345a"},
                              Greeting{"1.00", "Zelpo", "123 45"}, Greeting{"1.00", "Zelpo", "K7QM-X4RP"},
                              Greeting{"1.00", "Zelpo", "k7qmx4rp"}, Greeting{"1.00", "Zelpo", "K7QMX4R"},
                              Greeting{std::string(kLongestField, '9'), std::string(kLongestField, 'Z'), "999999"},
                              Greeting{std::string(kLongestField - 4, '9'), std::string(kLongestField, 'Z'), "YYYYYYYY"}})
        EXPECT_EQ(greetingLine(g), "") << g.version << " " << g.build;
}

struct LineCase {
    const char* name;
    std::string line;
    // Empty when the line must be refused outright, rather than read with the bad part left out.
    std::optional<Greeting> read;
};
// GoogleTest finds this by the argument's type, so it has to stay in the same namespace as the
// struct; failures then show the case's name.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadGreeting : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadGreeting, TakesOnlyAGreetingOfOurs) { EXPECT_EQ(parseGreeting(GetParam().line), GetParam().read); }

// Fields after the build may come in any order, and unknown ones are passed over, so rooms=2 does
// no harm. A code= field is stricter: one malformed or repeated refuses the whole line. It must
// match as a whole field, so mycode=123456 leaves the code empty. The names become parts of test
// names and must be unique, with letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Greeting, ReadGreeting, ::testing::Values(
    LineCase{"Said", kSaid, Greeting{"1.00", "Duplinca"}},
    LineCase{"WithoutItsNewline", "duplinca-red/1 1.00 Zelpo rev=2", Greeting{"1.00", "Zelpo"}},
    LineCase{"OfALauncherOfBefore", "duplinca-red/1 1.00 Zelpo\n", Greeting{"1.00", "Zelpo", "", true}},
    LineCase{"AnotherRevision", "duplinca-red/1 1.00 Zelpo rev=1\n", Greeting{"1.00", "Zelpo", "", true}},
    LineCase{"FieldsOfALaterVersion", "duplinca-red/1 1.10 Zelpo rooms=2 rev=2\n", Greeting{"1.10", "Zelpo"}},
    LineCase{"WithACode", "duplinca-red/1 1.00 Zelpo rev=2 code=K7QMX4RP\n", Greeting{"1.00", "Zelpo", "K7QMX4RP"}},
    LineCase{"WithAnOlderGamesCode", "duplinca-red/1 1.00 Zelpo rev=2 code=000042\n", Greeting{"1.00", "Zelpo", "000042"}},
    LineCase{"ACodeAsShown", "duplinca-red/1 1.00 Zelpo rev=2 code=K7QM-X4RP\n", std::nullopt},
    LineCase{"ACodeInSmallLetters", "duplinca-red/1 1.00 Zelpo rev=2 code=k7qmx4rp\n", std::nullopt},
    LineCase{"ACodeWithALookAlike", "duplinca-red/1 1.00 Zelpo rev=2 code=K7QMX4R0\n", std::nullopt},
    LineCase{"ACodeAmongLaterFields", "duplinca-red/1 1.10 Zelpo rooms=2 code=987654 x\n",
             Greeting{"1.10", "Zelpo", "987654", true}},
    LineCase{"AFieldThatOnlyEndsInACode", "duplinca-red/1 1.00 Zelpo mycode=123456\n",
             Greeting{"1.00", "Zelpo", "", true}},
    LineCase{"ACodeTooShort", "duplinca-red/1 1.00 Zelpo code=12345\n", std::nullopt},
    LineCase{"ACodeOfLetters", "duplinca-red/1 1.00 Zelpo code=12345a\n", std::nullopt},
    LineCase{"AnEmptyCode", "duplinca-red/1 1.00 Zelpo code=\n", std::nullopt},
    LineCase{"TwoCodes", "duplinca-red/1 1.00 Zelpo code=123456 code=654321\n", std::nullopt},
    LineCase{"AnotherGreetingVersion", "duplinca-red/2 1.00 Duplinca\n", std::nullopt},
    LineCase{"AnotherProgram", "duplinca-rex/1 1.00 Duplinca\n", std::nullopt},
    LineCase{"NoBuild", "duplinca-red/1 1.00\n", std::nullopt},
    LineCase{"EmptyVersion", "duplinca-red/1  Duplinca\n", std::nullopt},
    LineCase{"FieldTooLong", "duplinca-red/1 1.00 " + std::string(kLongestField + 1, 'Z') + "\n", std::nullopt},
    LineCase{"Markup", "duplinca-red/1 1.00 <b>Zelpo</b>\n", std::nullopt},
    LineCase{"CarriageReturn", "duplinca-red/1 1.00 Zelpo\r\n", std::nullopt},
    LineCase{"LineTooLong", "duplinca-red/1 1.00 Zelpo " + std::string(kLongestLine, 'x') + "\n", std::nullopt},
    LineCase{"CableWord", "Perdiste", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The same bytes go to both readers, since what is a line to one is foreign to the other: a
// greeting is no answer, and an answer no greeting.
struct HearCase {
    const char* name;
    std::string bytes;
    Hearing greeting;  // as hearGreeting reads them
    Hearing answer;    // as hearAnswer reads them
};
void PrintTo(const HearCase& c, std::ostream* os) { *os << c.name; }

class Hear : public ::testing::TestWithParam<HearCase> {};

TEST_P(Hear, TellsALineFromTheCableBeforeTakingAByte) {
    EXPECT_EQ(hearGreeting(GetParam().bytes), GetParam().greeting);
    EXPECT_EQ(hearAnswer(GetParam().bytes), GetParam().answer);
}

// Neither result has a line to take, so the length is 0 and the bytes stay where they are.
constexpr Hearing kPartial{Heard::Partial, 0}, kForeign{Heard::Foreign, 0};
// One byte short of the longest line, so a newline as the next byte would still complete it; hence
// it is Partial to hearGreeting.
const std::string kLongOpening = "duplinca-red/1 " + std::string(kLongestLine - 16, 'a');  // 63 bytes

// Foreign is said as soon as no line can come of the bytes, without waiting for a newline:
// "duplinca-Empezado" goes wrong right after "duplinca-". A whole line that does not parse is
// foreign too. In the cases with the cable's bytes behind a line, only the line is counted: 35 for
// the greeting, 7 for "acepta\n", so "Empezado" is left for the cable. With "a\n" added to the
// long opening, the newline is the 65th byte, one too late.
INSTANTIATE_TEST_SUITE_P(Greeting, Hear, ::testing::Values(
    HearCase{"Nothing", "", kPartial, kPartial},
    HearCase{"GreetingThenTheCable", kSaid + "Empezado", {Heard::Line, kSaid.size()}, kForeign},
    HearCase{"AnswerThenTheCable", "acepta\nEmpezado", kForeign, {Heard::Line, 7}},
    HearCase{"Rejected", "rechaza\n", kForeign, {Heard::Line, 8}},
    HearCase{"BeginningOfAnAnswer", "cance", kForeign, kPartial},
    HearCase{"AWrongCode", "codigo\n", kForeign, {Heard::Line, 7}},
    HearCase{"GreetingThenFull", kSaid + "lleno\n", {Heard::Line, kSaid.size()}, kForeign},
    HearCase{"Full", "lleno\n", kForeign, {Heard::Line, 6}},
    HearCase{"Playing", "jugando\n", kForeign, {Heard::Line, 8}},
    HearCase{"CableWordFirst", "Empezado" + kSaid, kForeign, kForeign},
    HearCase{"ALikelyStart", "duplinca-Empezado", kForeign, kForeign},
    HearCase{"ControlCharacter", std::string("dup\0", 4), kForeign, kForeign},
    HearCase{"AnEmptyLine", "\n", kForeign, kForeign},
    HearCase{"ALineThatDoesNotRead", "duplinca-red/1 1.00\nEmpezado", kForeign, kForeign},
    HearCase{"LongestBeginning", kLongOpening, kPartial, kForeign},
    HearCase{"NoNewlineWithinALine", kLongOpening + "a\n", kForeign, kForeign},
    HearCase{"Junk", std::string(1 << 20, '\xA5'), kForeign, kForeign}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Greeting, EveryBeginningOfALineWaitsForTheRest) {
    // Starts at no bytes and stops just short of the newline, as a connection may deliver a line
    // cut at any point; calling one of these foreign would turn away a slow but genuine launcher.
    for (std::size_t n = 0; n < kSaid.size(); ++n)
        EXPECT_EQ(hearGreeting(kSaid.substr(0, n)).heard, Heard::Partial) << n << " bytes";
    // The list is written by hand: an answer added to the enum is checked here only once it is
    // added to the list as well.
    for (const Answer a :
         {Answer::Accept, Answer::Reject, Answer::Cancel, Answer::WrongCode, Answer::Full, Answer::Playing}) {
        const std::string line(answerLine(a));
        for (std::size_t n = 0; n < line.size(); ++n)
            EXPECT_EQ(hearAnswer(line.substr(0, n)).heard, Heard::Partial) << line << n;
        EXPECT_EQ(parseAnswer(line), a);
        // An answer needs its newline to be read, unlike a greeting, which parseGreeting also
        // takes without one.
        EXPECT_EQ(parseAnswer(line.substr(0, line.size() - 1)), std::nullopt) << "without its newline";
    }
    // It begins with the whole of "acepta" but goes on, so matching by prefix would wrongly read
    // it as an acceptance.
    EXPECT_EQ(parseAnswer("aceptada\n"), std::nullopt);
    // The words an older launcher knows stay as they were; the new ones come after.
    EXPECT_EQ(answerLine(Answer::WrongCode), "codigo\n");
    EXPECT_EQ(answerLine(Answer::Full), "lleno\n");
    EXPECT_EQ(answerLine(Answer::Playing), "jugando\n");
}

// A launcher that plays without a greeting sends the cable's words first.
TEST(Greeting, TellsTheCableFromAStranger) {
    // The word only has to come first: "PerdisteX" counts, whatever follows "Perdiste".
    for (const char* bytes : {"Empezado", "iniciadoEmpezado", "Continua", "PerdisteX"}) EXPECT_TRUE(beginsWithCable(bytes)) << bytes;
    // A word cut short, as in "Empez", is not enough, and case matters, so "empezado" is a
    // stranger's. No bytes at all give false as well, so false alone does not prove that a
    // stranger is there.
    for (const char* bytes : {"", "Empez", "GET / HTTP/1.0\r\n", "empezado", "duplinca-red/1 1.00 Zelpo\n"})
        EXPECT_FALSE(beginsWithCable(bytes)) << bytes;
}

}  // namespace
}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
// The joiner's talk before the cable, step by step: it greets only a greeting, plays only on an
// answer that says so, takes no silence or stranger's bytes for a bridge, says each refusal as
// what it is, and connects again, a few times at most, to a waiting side that closed without a
// word.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "network/peer/join_talk.h"

namespace network::peer {

void PrintTo(const JoinTalk::Next& n, std::ostream* os) { *os << "Do " << int(n.what) << " why " << int(n.why); }

namespace {

using Do = JoinTalk::Do;
using Next = JoinTalk::Next;

// What the connection reports, in turn: a whole line, bytes that are no line of ours, or its end.
struct Event {
    enum class Kind { Line, Foreign, Closed } kind;
    std::string line = {};
};
const Event kForeign{Event::Kind::Foreign}, kClosed{Event::Kind::Closed};
Event line(std::string text) { return {Event::Kind::Line, std::move(text)}; }

const std::string kGreeting = "duplinca-red/1 1.00 Duplinca rev=2\n";

struct TalkCase {
    const char* name;
    bool givesCode;
    std::vector<Event> events;
    std::vector<Next> said;  // what the talk answers to each event
};
void PrintTo(const TalkCase& c, std::ostream* os) { *os << c.name; }

class Talk : public ::testing::TestWithParam<TalkCase> {};

TEST_P(Talk, FollowsWhatItHears) {
    const TalkCase& c = GetParam();
    JoinTalk talk(c.givesCode);
    talk.begin();
    ASSERT_EQ(c.events.size(), c.said.size());
    for (std::size_t i = 0; i < c.events.size(); ++i) {
        SCOPED_TRACE(i);
        const Event& e = c.events[i];
        const Next next = e.kind == Event::Kind::Line ? talk.heard(e.line)
                          : e.kind == Event::Kind::Foreign ? talk.foreign()
                                                           : talk.closed();
        EXPECT_EQ(next, c.said[i]);
        if (next.what == Do::Again) talk.begin();  // as the joiner connects again
    }
}

INSTANTIATE_TEST_SUITE_P(JoinTalk, Talk, ::testing::Values(
    TalkCase{"Accepted", false, {line(kGreeting), line("acepta\n")}, {{Do::Greet}, {Do::Play}}},
    TalkCase{"AnOlderWaitingSide", false, {line("duplinca-red/1 0.9 Zelpo\n"), line("acepta\n")}, {{Do::Greet}, {Do::Play}}},
    TalkCase{"Rejected", false, {line(kGreeting), line("rechaza\n")}, {{Do::Greet}, {Do::Decline, Declined::NotAccepted}}},
    TalkCase{"Cancelled", false, {line(kGreeting), line("cancela\n")}, {{Do::Greet}, {Do::Decline, Declined::Cancelled}}},
    TalkCase{"CodeWanted", false, {line(kGreeting), line("codigo\n")}, {{Do::Greet}, {Do::Decline, Declined::CodeWanted}}},
    TalkCase{"CodeRefused", true, {line(kGreeting), line("codigo\n")}, {{Do::Greet}, {Do::Decline, Declined::CodeRefused}}},
    TalkCase{"FullAfterTheGreeting", false, {line(kGreeting), line("lleno\n")}, {{Do::Greet}, {Do::Decline, Declined::Full}}},
    TalkCase{"FullInPlaceOfAGreeting", false, {line("lleno\n")}, {{Do::Decline, Declined::Full}}},
    TalkCase{"PlayingInPlaceOfAGreeting", false, {line("jugando\n")}, {{Do::Decline, Declined::Playing}}},
    TalkCase{"PlayingAfterTheGreeting", false, {line(kGreeting), line("jugando\n")},
             {{Do::Greet}, {Do::Decline, Declined::Playing}}},
    // An acceptance before any greeting is no waiting game's.
    TalkCase{"AcceptedUngreeted", false, {line("acepta\n")}, {{Do::NotOurs}}},
    TalkCase{"AStrangerFirst", false, {kForeign}, {{Do::NotOurs}}},
    TalkCase{"AStrangerForAnAnswer", false, {line(kGreeting), kForeign}, {{Do::Greet}, {Do::NotOurs}}},
    TalkCase{"ASecondGreetingForAnAnswer", false, {line(kGreeting), line(kGreeting)}, {{Do::Greet}, {Do::NotOurs}}},
    // Closed without a word, before or after the greeting: again, kJoinAttempts in all.
    TalkCase{"ClosedThenAccepted", false, {kClosed, line(kGreeting), kClosed, line(kGreeting), line("acepta\n")},
             {{Do::Again}, {Do::Greet}, {Do::Again}, {Do::Greet}, {Do::Play}}},
    TalkCase{"ClosedEveryTime", false, {kClosed, kClosed, kClosed}, {{Do::Again}, {Do::Again}, {Do::Closed}}},
    TalkCase{"NothingAfterTheEnd", false, {line(kGreeting), line("rechaza\n"), kClosed, line("acepta\n")},
             {{Do::Greet}, {Do::Decline, Declined::NotAccepted}, {Do::Closed}, {Do::Closed}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinTalk, HearsAGreetingOrAnAnswerFirstThenOnlyAnAnswer) {
    JoinTalk talk;
    talk.begin();
    EXPECT_EQ(talk.phase(), JoinTalk::Phase::Greeting);
    EXPECT_EQ(talk.hearing()("lleno\n").heard, Heard::Line);
    EXPECT_EQ(talk.hearing()(kGreeting + "acepta\n"), (Hearing{Heard::Line, kGreeting.size()}));
    EXPECT_EQ(talk.hearing()("dupl").heard, Heard::Partial) << "a slow greeting is waited for";
    EXPECT_EQ(talk.hearing()("Empezado").heard, Heard::Foreign);
    ASSERT_EQ(talk.heard(kGreeting), Next{Do::Greet});
    EXPECT_EQ(talk.greeting(), (Greeting{"1.00", "Duplinca"}));
    EXPECT_EQ(talk.phase(), JoinTalk::Phase::Answer);
    EXPECT_EQ(talk.hearing()(kGreeting).heard, Heard::Foreign);
    EXPECT_EQ(talk.hearing()("acepta\nEmpezado"), (Hearing{Heard::Line, 7})) << "the cable's bytes stay";
    EXPECT_EQ(talk.attempt(), 1);
    talk.reset();
    EXPECT_EQ(talk.attempt(), 0);
    EXPECT_EQ(talk.closed(), Next{Do::Closed}) << "no talk under way";
}

}  // namespace
}  // namespace network::peer

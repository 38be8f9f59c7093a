// SPDX-License-Identifier: GPL-3.0-or-later
// The start recovery between two machines on a simulated cable: starts that would leave both
// boards locked end with exactly one board unlocked, and a normal start is left alone.
#include <gtest/gtest.h>

#include <vector>

#include "cable.h"

namespace playerlink::sim {
namespace {

using game::Word;
using Words = std::vector<Word>;

struct StartCase {
    const char* name;
    bool aRecovers, bRecovers;
    double aOpens, aStarts, bOpens, bStarts;
    std::deque<float> aDelays, bDelays;  // draws for the recovery's random delays
    Words aWrites, bWrites;
    char hasTurn;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class Start : public ::testing::TestWithParam<StartCase> {};

TEST_P(Start, EndsWithExactlyOneBoardUnlockedWithinThreeSeconds) {
    const StartCase& c = GetParam();
    Scheduler scheduler;
    game::ScriptedRandom aDeal, bDeal;
    ListRandom aDelays, bDelays;
    aDelays.values = c.aDelays;
    bDelays.values = c.bDelays;
    Machine a(scheduler, {.recovers = c.aRecovers}, aDeal, aDelays);
    Machine b(scheduler, {.variant = game::Variant::Zelpo, .recovers = c.bRecovers}, bDeal, bDelays);
    a.joinTo(b);
    b.joinTo(a);
    a.open(at(c.aOpens));
    b.open(at(c.bOpens));
    a.pressStart(at(c.aStarts));
    b.pressStart(at(c.bStarts));

    bool bothUnlocked = false;
    const auto watch = [&] {
        bothUnlocked = bothUnlocked || (a.hasTurn() && b.hasTurn());
        return true;
    };
    const double lastStart = std::max(c.aStarts, c.bStarts);
    scheduler.runUntil(at(lastStart + 3), watch);
    EXPECT_EQ(a.hasTurn(), c.hasTurn == 'A');
    EXPECT_EQ(b.hasTurn(), c.hasTurn == 'B');

    scheduler.runUntil(at(lastStart + 30), watch);  // and nothing more is written after that
    EXPECT_FALSE(bothUnlocked);
    EXPECT_EQ(a.hasTurn(), c.hasTurn == 'A');
    EXPECT_EQ(b.hasTurn(), c.hasTurn == 'B');
    EXPECT_EQ(a.written, c.aWrites);
    EXPECT_EQ(b.written, c.bWrites);
}

const Words kFirst{Word::Empezado};
const Words kSecond{Word::Empezado, Word::iniciado};
const Words kRecovered{Word::Empezado, Word::iniciado};
const Words kRecoveredTwice{Word::Empezado, Word::iniciado, Word::iniciado};

INSTANTIATE_TEST_SUITE_P(
    Recovery, Start,
    ::testing::Values(
        StartCase{"NormalStart", true, true, 0, 1, 0, 2, {}, {}, kFirst, kSecond, 'A'},
        StartCase{"NormalStartWithAnOlderCopy", true, false, 0, 2, 0, 1, {}, {}, kSecond, kFirst, 'B'},
        StartCase{"SimultaneousStart", true, true, 0, 1, 0, 1, {0.2f}, {0.7f}, kRecovered, kFirst, 'B'},
        StartCase{"SimultaneousStartOtherDraws", true, true, 0, 1, 0, 1.004, {0.9f}, {0.1f}, kFirst, kRecovered,
                  'A'},
        StartCase{"LateOpen", true, true, 0, 1, 2, 2.5, {0.99f}, {0.0f}, kRecovered, kFirst, 'B'},
        StartCase{"OlderCopySimultaneous", true, false, 0, 1, 0, 1, {0.99f}, {}, kRecovered, kFirst, 'B'},
        StartCase{"OlderCopyOpensLate", true, false, 0, 1, 5, 6, {0.5f}, {}, kRecovered, kFirst, 'B'},
        StartCase{"OlderCopyAloneRecovering", false, true, 0, 1, 0, 1, {}, {0.5f}, kFirst, kRecovered, 'A'},
        // The same draw on both sides: the two "iniciado" cross, both are withheld, and the
        // next draws decide.
        StartCase{"CrossingIniciados", true, true, 0, 1, 0, 1, {0.3f, 0.1f}, {0.3f, 0.9f},
                  kRecoveredTwice, kRecovered, 'B'},
        StartCase{"CrossingTwice", true, true, 0, 1, 0, 1, {0.0f, 0.0f, 0.6f}, {0.0f, 0.0f, 0.0f},
                  kRecoveredTwice, {Word::Empezado, Word::iniciado, Word::iniciado, Word::iniciado}, 'A'}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace playerlink::sim

// SPDX-License-Identifier: GPL-3.0-or-later
// The start recovery between two machines on a simulated cable: starts that would leave both
// boards locked end with exactly one board unlocked, on fast and slow lines alike, a normal
// start is left alone, and a line that echoes our own words is not flooded.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "simulated_machines.h"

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
    double settles = 3;  // seconds after the last start by which the turn is decided
    int delayMs = 0;     // the line's one-way delay, each way
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class Start : public ::testing::TestWithParam<StartCase> {};

TEST_P(Start, EndsWithExactlyOneBoardUnlocked) {
    const StartCase& c = GetParam();
    Scheduler scheduler;
    game::ScriptedRandom aDeal, bDeal;
    ListRandom aDelays, bDelays;
    aDelays.values = c.aDelays;
    bDelays.values = c.bDelays;
    const microseconds delay = milliseconds(c.delayMs);
    Machine a(scheduler, {.recovers = c.aRecovers, .delay = delay}, aDeal, aDelays);
    Machine b(scheduler, {.variant = game::Variant::Zelpo, .recovers = c.bRecovers, .delay = delay}, bDeal,
              bDelays);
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
    scheduler.runUntil(at(lastStart + c.settles), watch);
    EXPECT_EQ(a.hasTurn(), c.hasTurn == 'A');
    EXPECT_EQ(b.hasTurn(), c.hasTurn == 'B');

    scheduler.runUntil(at(lastStart + 60), watch);  // and nothing more is written after that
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
        // next draws, from a range twice as long, decide.
        StartCase{"CrossingIniciados", true, true, 0, 1, 0, 1, {0.3f, 0.1f}, {0.3f, 0.9f},
                  kRecoveredTwice, kRecovered, 'B'},
        StartCase{"CrossingTwice", true, true, 0, 1, 0, 1, {0.0f, 0.0f, 0.6f}, {0.0f, 0.0f, 0.0f},
                  kRecoveredTwice, {Word::Empezado, Word::iniciado, Word::iniciado, Word::iniciado}, 'A', 4},
        // Each "iniciado" takes 1.5 s to cross: no fixed time after our own can tell a crossing.
        // Both then wait four times that gap more, A's next try at 12.75 s reaching B first.
        StartCase{"CrossingOnASlowLine", true, true, 0, 1, 0, 1, {0.5f, 0.0f}, {0.5f, 0.9f}, kRecoveredTwice,
                  kRecovered, 'B', 14, 1500},
        StartCase{"OlderCopySecondOnASlowLine", true, false, 0, 1, 0, 3, {0.0f}, {}, kFirst, kSecond, 'A', 3,
                  1500}),
    [](const auto& info) { return std::string(info.param.name); });

// Many starts over lines of one delay: both at about the same moment (a little apart either
// way, sometimes far enough that the second has read the first's "Empezado"), or the second
// program opening only after the first's start; now and then one side an older copy.
class AnyDelay : public ::testing::TestWithParam<int> {};

constexpr double kLiveness = 600;  // seconds after the last start by which one board plays

// With `spoiling`, one byte of an "iniciado" (a recovery's or a start's) is lost or garbled
// on its way between two machines that both recover and both read the other's "Empezado".
// (Where only one side can send the unlock, an older copy or a program opened after the
// other's start, a lost unlock is not sent again: the other side may have read it and be
// playing, and an unlock in the middle of its turn would open its board during a countdown.)
void startOnce(std::uint32_t seed, milliseconds delay, bool spoiling = false) {
    std::mt19937 rng(seed);
    const auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(rng); };
    const auto chance = [&](double p) { return uniform(0, 1) < p; };
    const double crossing = std::chrono::duration<double>(delay + 8 * kCharTime).count();
    const bool lateOpen = !spoiling && chance(0.25);
    // When B opens late, A's "Empezado" is lost and only A can get the start going: then
    // only B may be the older copy (the README tells the players what to do the other way).
    const int older = !spoiling && chance(0.3) ? (lateOpen ? 2 : (chance(0.5) ? 1 : 2)) : 0;
    const auto setup = [&](int side) {
        return MachineSetup{.variant = chance(0.5) ? game::Variant::Duplinca : game::Variant::Zelpo,
                            .recovers = older != side,
                            .byteByByte = chance(0.5),
                            .sendCompleteAtOnce = chance(0.5),
                            .delay = delay};
    };
    const MachineSetup aSetup = setup(1), bSetup = setup(2);
    const int spoiled = spoiling ? (chance(0.5) ? 1 : 2) : 0;
    const Spoil spoil{.word = chance(0.75) ? 1u : 2u,  // its first "iniciado", or the one after it
                      .byte = std::uniform_int_distribution<std::size_t>(0, kWordBytes - 1)(rng),
                      .garble = chance(0.5)};
    const double aStart = 2 * crossing + uniform(0.05, 2);
    const double bOpens = lateOpen ? aStart + uniform(0.001, 3) : 0;
    const double bStart = lateOpen ? bOpens + uniform(0.05, 3) : aStart + uniform(-1.5, 1.5) * crossing;
    const double lastStart = std::max(aStart, bStart);
    SCOPED_TRACE(::testing::Message() << "seed " << seed << ", delay " << delay.count() << " ms, A starts at "
                                      << aStart << " s, B opens at " << bOpens << " s and starts at " << bStart
                                      << " s, older copy " << (older ? (older == 1 ? "A" : "B") : "none")
                                      << ", a byte spoiled from " << (spoiled ? (spoiled == 1 ? "A" : "B") : "none"));

    Scheduler scheduler;
    SeededRandom aDeal(seed * 4 + 1), bDeal(seed * 4 + 2), aDelays(seed * 4 + 3), bDelays(seed * 4 + 4);
    Machine a(scheduler, aSetup, aDeal, aDelays, &rng), b(scheduler, bSetup, bDeal, bDelays, &rng);
    if (spoiled) (spoiled == 1 ? a : b).spoiled = spoil;
    a.joinTo(b);
    b.joinTo(a);
    a.open(kZero);
    b.open(at(bOpens));
    a.pressStart(at(aStart));
    b.pressStart(at(bStart));

    bool bothUnlocked = false;
    std::optional<Time> unlocked;
    std::size_t writtenThen = 0;
    scheduler.runUntil(at(lastStart + kLiveness), [&] {
        bothUnlocked = bothUnlocked || (a.hasTurn() && b.hasTurn());
        if (!unlocked && (a.hasTurn() || b.hasTurn())) {
            unlocked = scheduler.now();
            writtenThen = a.written.size() + b.written.size();
        }
        return !bothUnlocked && !(unlocked && scheduler.now() > *unlocked + 4 * delay + std::chrono::seconds(30));
    });
    ASSERT_FALSE(bothUnlocked) << "at " << seconds(scheduler.now()) << " s";
    ASSERT_TRUE(unlocked) << "no board unlocked within " << kLiveness << " s";
    EXPECT_EQ(a.written.size() + b.written.size(), writtenThen) << "words written after a board was unlocked";
    // Only the start's words: "Empezado", then nothing but "iniciado", and from an older copy
    // at most the one of its start.
    for (const Machine* m : {&a, &b}) {
        ASSERT_FALSE(m->written.empty());
        EXPECT_EQ(m->written.front(), Word::Empezado);
        EXPECT_TRUE(std::all_of(m->written.begin() + 1, m->written.end(), [](Word w) { return w == Word::iniciado; }));
    }
    if (older) {
        EXPECT_LE((older == 1 ? a : b).written.size(), 2u);
    }
    // The second to press, having read the first's "Empezado" before, lets the first play.
    if (!spoiled && !lateOpen && std::abs(bStart - aStart) > crossing + 0.02) {
        EXPECT_EQ(a.hasTurn(), aStart < bStart);
    }
}

TEST_P(AnyDelay, EveryStartEndsWithExactlyOneBoardUnlocked) {
    const milliseconds delay(GetParam());
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        startOnce(seed, delay);
        if (::testing::Test::HasFailure()) return;
    }
}

// A line that loses or garbles one byte of an "iniciado": the sides fall back into step.
TEST_P(AnyDelay, EveryStartWithASpoiledByteEndsWithExactlyOneBoardUnlocked) {
    const milliseconds delay(GetParam());
    for (std::uint32_t seed = 1; seed <= 300; ++seed) {
        startOnce(seed, delay, true);
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Recovery, AnyDelay, ::testing::Values(0, 50, 400, 1500, 2200),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

// Starts pressed together over a line of two seconds each way, where the first tries always
// cross: as each side waits after a crossing for a multiple of its gap, the next tries leave
// far apart, and hardly a start in a hundred takes a minute (without it, more than two did).
TEST(Recovery, StartsPressedTogetherOverATwoSecondLineMostlyPlayWithinAMinute) {
    constexpr int kStarts = 400;
    int slow = 0;
    for (std::uint32_t seed = 1; seed <= kStarts; ++seed) {
        std::mt19937 rng(seed);
        Scheduler scheduler;
        game::ScriptedRandom aDeal, bDeal;
        SeededRandom aDelays(seed * 2 + 1), bDelays(seed * 2 + 2);
        Machine a(scheduler, {.delay = milliseconds(2000)}, aDeal, aDelays, &rng);
        Machine b(scheduler, {.variant = game::Variant::Zelpo, .delay = milliseconds(2000)}, bDeal, bDelays, &rng);
        a.joinTo(b);
        b.joinTo(a);
        a.open(kZero);
        b.open(kZero);
        const double bStart = 1 + std::uniform_real_distribution<double>(0, 0.1)(rng);
        a.pressStart(at(1));
        b.pressStart(at(bStart));
        scheduler.runUntil(at(bStart + 60), [&] { return !a.hasTurn() && !b.hasTurn(); });
        slow += !a.hasTurn() && !b.hasTurn();
    }
    EXPECT_LE(slow, kStarts / 100) << slow << " of " << kStarts << " starts took over a minute";
}

// The other program is closed during the start and opened again. The new run may have read
// our "iniciado" before its start, and then sends one at its start, or not: either way one
// board plays.
TEST(Recovery, ANewRunOnTheOtherSideGetsGoingToo) {
    for (const double cOpens : {2.0, 3.0}) {  // before our "iniciado" reaches it, or after
        SCOPED_TRACE(::testing::Message() << "the new run opens at " << cOpens << " s");
        Scheduler scheduler;
        game::ScriptedRandom aDeal, bDeal, cDeal;
        ListRandom aDelays, none;  // 1.75 s after "Empezado", 3 s after a crossing
        Machine a(scheduler, {}, aDeal, aDelays);
        Machine b(scheduler, {.recovers = false}, bDeal, none);
        Machine c(scheduler, {.recovers = false}, cDeal, none);
        a.joinTo(b);
        b.joinTo(a);
        a.open(kZero);
        b.open(kZero);
        a.pressStart(at(1));
        b.pressStart(at(1));
        scheduler.runUntil(at(1.5));
        a.joinTo(c);  // b has ended; the cable reaches the new run c
        c.joinTo(a);
        c.open(at(cOpens));
        c.pressStart(at(4));
        bool bothUnlocked = false;
        scheduler.runUntil(at(60), [&] {
            bothUnlocked = bothUnlocked || (a.hasTurn() && c.hasTurn());
            return true;
        });
        EXPECT_FALSE(bothUnlocked);
        EXPECT_NE(a.hasTurn(), c.hasTurn());
        EXPECT_LE(a.written.size(), 3u);
    }
}

// A line that hands back whatever this machine writes (a loop-back plug, a bridge joined to
// itself): every "iniciado" looks like a crossing. The board stays locked, and the retries
// thin out to a few a minute.
TEST(Recovery, AnEchoingLineGetsAFewWordsAMinute) {
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Scheduler scheduler;
        game::ScriptedRandom deal;
        SeededRandom delays(seed);
        Machine a(scheduler, {.delay = milliseconds(seed % 5 * 100)}, deal, delays);
        a.joinTo(a);
        a.open(kZero);
        a.pressStart(at(1));
        std::vector<double> sends;
        scheduler.runUntil(at(600), [&] {
            if (a.written.size() > sends.size() + 1) sends.push_back(seconds(scheduler.now()));
            return !a.hasTurn();
        });
        ASSERT_FALSE(a.hasTurn()) << "its own words unlocked the board";
        ASSERT_EQ(a.written.size(), sends.size() + 1);
        ASSERT_GE(sends.size(), 5u) << "it gave up";
        for (std::size_t i = 0; i < sends.size(); ++i) {
            const auto inAMinute =
                std::count_if(sends.begin() + i, sends.end(), [&](double t) { return t < sends[i] + 60; });
            ASSERT_LE(inAMinute, sends[i] < 61 ? 7 : 4) << "in the minute from " << sends[i] << " s";
        }
    }
}

}  // namespace
}  // namespace playerlink::sim

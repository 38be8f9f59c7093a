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
// Each try is written twice.
const Words kRecovered{Word::Empezado, Word::iniciado, Word::iniciado};
const Words kRecoveredTwice{Word::Empezado, Word::iniciado, Word::iniciado, Word::iniciado, Word::iniciado};
const Words kRecoveredThrice{Word::Empezado, Word::iniciado, Word::iniciado, Word::iniciado,
                             Word::iniciado,  Word::iniciado, Word::iniciado};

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
        // The same draw on both sides: the two tries cross, both are withheld, and as both
        // took as long from their starts, the next draws, from a range twice as long, decide.
        StartCase{"CrossingIniciados", true, true, 0, 1, 0, 1, {0.3f, 0.1f}, {0.3f, 0.9f},
                  kRecoveredTwice, kRecovered, 'B'},
        StartCase{"CrossingTwice", true, true, 0, 1, 0, 1, {0.0f, 0.0f, 0.6f}, {0.0f, 0.0f, 0.0f},
                  kRecoveredTwice, kRecoveredThrice, 'A', 4},
        // Each "iniciado" takes 1.5 s to cross: no fixed time after our own can tell a crossing.
        // Tied, A's next draw (at 6.8 s) reaches B before B's own.
        StartCase{"CrossingOnASlowLine", true, true, 0, 1, 0, 1, {0.5f, 0.0f}, {0.5f, 0.9f}, kRecoveredTwice,
                  kRecovered, 'B', 14, 1500},
        // A tried 0.8 s sooner after its start than B: A tries again at once (6.7 s), and B waits
        // a round trip more for it, whatever its draw.
        StartCase{"TriedSoonerTriesAgainFirst", true, true, 0, 1, 0, 1, {0.2f, 0.5f}, {0.6f, 0.0f},
                  kRecoveredTwice, kRecovered, 'B', 9, 1500},
        StartCase{"OlderCopySecondOnASlowLine", true, false, 0, 1, 0, 3, {0.0f}, {}, kFirst, kSecond, 'A', 3,
                  1500}),
    [](const auto& info) { return std::string(info.param.name); });

// Many starts over lines of one delay: both at about the same moment (a little apart either
// way, sometimes far enough that the second has read the first's "Empezado"), or the second
// program opening only after the first's start; now and then one side an older copy.
class AnyDelay : public ::testing::TestWithParam<int> {};

constexpr double kLiveness = 600;  // seconds after the last start by which one board plays

// With `spoiling`, one byte of an "iniciado" is lost or garbled on its way: between two
// machines that both recover, any one of the first two a side writes (its start's or a try's);
// where only one side tries (the other an older copy, or opened after the other's start), one
// of its tries' words. (A start's own "iniciado" is not sent again: the other side may have
// read it and be playing.)
void startOnce(std::uint32_t seed, milliseconds delay, bool spoiling = false) {
    std::mt19937 rng(seed);
    const auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(rng); };
    const auto chance = [&](double p) { return uniform(0, 1) < p; };
    const double crossing = std::chrono::duration<double>(delay + 8 * kCharTime).count();
    const bool lateOpen = chance(0.25);
    // When B opens late, A's "Empezado" is lost and only A can get the start going: then
    // only B may be the older copy (the README tells the players what to do the other way).
    const int older = chance(0.3) ? (lateOpen ? 2 : (chance(0.5) ? 1 : 2)) : 0;
    const auto setup = [&](int side) {
        return MachineSetup{.variant = chance(0.5) ? game::Variant::Duplinca : game::Variant::Zelpo,
                            .recovers = older != side,
                            .byteByByte = chance(0.5),
                            .sendCompleteAtOnce = chance(0.5),
                            .delay = delay};
    };
    const MachineSetup aSetup = setup(1), bSetup = setup(2);
    const bool onlyOneTries = lateOpen || older;
    const int spoiled = !spoiling ? 0 : (onlyOneTries ? (older == 1 ? 2 : 1) : (chance(0.5) ? 1 : 2));
    const Spoil spoil{.word = onlyOneTries ? (chance(0.75) ? 0u : 1u)  // a try's first word, or its repeat
                                           : (chance(0.75) ? 1u : 2u),  // its first "iniciado", or the next
                      .byte = std::uniform_int_distribution<std::size_t>(0, kWordBytes - 1)(rng),
                      .garble = chance(0.5),
                      .tries = onlyOneTries};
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
    std::optional<std::size_t> aWrote, bWrote;  // when its own board was unlocked
    scheduler.runUntil(at(lastStart + kLiveness), [&] {
        bothUnlocked = bothUnlocked || (a.hasTurn() && b.hasTurn());
        if (!aWrote && a.hasTurn()) aWrote = a.written.size();
        if (!bWrote && b.hasTurn()) bWrote = b.written.size();
        if (!unlocked && (a.hasTurn() || b.hasTurn())) unlocked = scheduler.now();
        return !bothUnlocked && !(unlocked && scheduler.now() > *unlocked + 4 * delay + std::chrono::seconds(30));
    });
    ASSERT_FALSE(bothUnlocked) << "at " << seconds(scheduler.now()) << " s";
    ASSERT_TRUE(unlocked) << "no board unlocked within " << kLiveness << " s";
    EXPECT_EQ(a.written.size(), aWrote.value_or(a.written.size())) << "A wrote after its board was unlocked";
    EXPECT_EQ(b.written.size(), bWrote.value_or(b.written.size())) << "B wrote after its board was unlocked";
    EXPECT_EQ(a.lateIniciados + b.lateIniciados, 0) << "an iniciado reached a board that may have missed";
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
    // Started apart (the second to press having read the first's "Empezado" before): the first
    // plays, and the line carries what it always did, "Empezado" one way and "Empezado" and
    // "iniciado" the other, with or without the recovery.
    if (!spoiled && !lateOpen && std::abs(bStart - aStart) > crossing + 0.02) {
        EXPECT_EQ(a.hasTurn(), aStart < bStart);
        EXPECT_EQ((aStart < bStart ? a : b).written, (Words{Word::Empezado}));
        EXPECT_EQ((aStart < bStart ? b : a).written, (Words{Word::Empezado, Word::iniciado}));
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
        EXPECT_LE(a.written.size(), 5u);
    }
}

// A line that hands back whatever this machine writes (a loop-back plug, a bridge joined to
// itself): every "iniciado" looks like a crossing, its repeat like the other's. The board stays
// locked, and the tries thin out to a few a minute.
TEST(Recovery, AnEchoingLineGetsAFewTriesAMinute) {
    for (std::uint32_t seed = 1; seed <= 50; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Scheduler scheduler;
        game::ScriptedRandom deal;
        SeededRandom delays(seed);
        Machine a(scheduler, {.delay = milliseconds(seed % 5 * 100)}, deal, delays);
        a.joinTo(a);
        a.open(kZero);
        a.pressStart(at(1));
        std::vector<double> tries;  // when each try's first word left
        std::size_t words = 1;  // "Empezado"
        double last = 0;
        scheduler.runUntil(at(600), [&] {
            if (a.written.size() <= words) return !a.hasTurn();
            words = a.written.size();
            const double now = seconds(scheduler.now());
            if (tries.empty() || now - last > 0.1) tries.push_back(now);  // not the repeat
            last = now;
            return !a.hasTurn();
        });
        ASSERT_FALSE(a.hasTurn()) << "its own words unlocked the board";
        ASSERT_EQ(a.written.size(), 2 * tries.size() + 1) << "a try not written twice";
        ASSERT_GE(tries.size(), 5u) << "it gave up";
        for (std::size_t i = 0; i < tries.size(); ++i) {
            const auto inAMinute =
                std::count_if(tries.begin() + i, tries.end(), [&](double t) { return t < tries[i] + 60; });
            ASSERT_LE(inAMinute, tries[i] < 61 ? 7 : 4) << "in the minute from " << tries[i] << " s";
        }
    }
}

}  // namespace
}  // namespace playerlink::sim

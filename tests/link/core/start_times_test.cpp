// SPDX-License-Identifier: GPL-3.0-or-later
// How long a start pressed together takes to unlock a board, over lines of every delay, with
// and without one byte of a recovery "iniciado" lost or garbled, and against an older copy
// that never tries by itself: seeded starts, and the bounds a player is promised.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "simulated_machines.h"

namespace playerlink::sim {
namespace {

enum class Other { Recovers, Older, Previous };  // this version, one without the recovery, the one before

struct Setting {
    int delayMs;         // each way
    bool spoiling;       // one byte of an "iniciado" lost or garbled, one way
    Other other;         // what B is
    double medianBound;  // seconds from the second press to the first unlock
    double longestBound;
    friend void PrintTo(const Setting& s, std::ostream* os) {
        *os << s.delayMs << " ms" << (s.spoiling ? ", a byte spoiled" : "")
            << (s.other == Other::Older ? ", against an older copy" : "")
            << (s.other == Other::Previous ? ", against the previous version" : "");
    }
};

constexpr int kStarts = 1000;

struct Outcome {
    std::optional<double> unlockedAfter;  // seconds after the second press
    std::string broken;                   // which promise a start broke, if any
};

// One start: both press within 20 ms; now and then a byte of a try spoiled on its way.
Outcome startTogether(std::uint32_t seed, const Setting& s) {
    std::mt19937 rng(seed);
    const auto uniform = [&](double from, double to) { return std::uniform_real_distribution<double>(from, to)(rng); };
    const auto chance = [&](double p) { return uniform(0, 1) < p; };
    const auto setup = [&](bool recovers) {
        return MachineSetup{.variant = chance(0.5) ? game::Variant::Duplinca : game::Variant::Zelpo,
                            .recovers = recovers,
                            .byteByByte = chance(0.5),
                            .sendCompleteAtOnce = chance(0.5),
                            .delay = milliseconds(s.delayMs)};
    };
    Scheduler scheduler;
    SeededRandom aDeal(seed * 4 + 1), bDeal(seed * 4 + 2), aDelays(seed * 4 + 3), bDelays(seed * 4 + 4);
    Machine a(scheduler, setup(true), aDeal, aDelays, &rng);
    MachineSetup bSetup = setup(s.other != Other::Older);
    bSetup.previous = s.other == Other::Previous;
    Machine b(scheduler, bSetup, bDeal, bDelays, &rng);
    if (s.spoiling) {
        // Against an older copy only ours are tries; its "Empezado" is not a recovery word.
        Machine& from = s.other == Other::Older || chance(0.5) ? a : b;
        const double which = uniform(0, 1);
        // The first try's first word, its repeat, or the next try's first word.
        from.spoiled = Spoil{.word = which < 0.5 ? 0u : (which < 0.75 ? 1u : 2u),
                             .byte = std::uniform_int_distribution<std::size_t>(0, kWordBytes - 1)(rng),
                             .garble = chance(0.5),
                             .tries = true};
    }
    a.joinTo(b);
    b.joinTo(a);
    a.open(kZero, microseconds(std::uniform_int_distribution<int>(1, 1'000'000)(rng)));
    b.open(kZero, microseconds(std::uniform_int_distribution<int>(1, 1'000'000)(rng)));
    const double aStart = uniform(1, 2), bStart = aStart + uniform(-0.02, 0.02);
    a.pressStart(at(aStart));
    b.pressStart(at(bStart));
    const double lastStart = std::max(aStart, bStart);

    Outcome out;
    std::size_t aWrote = 0, bWrote = 0;
    bool bothUnlocked = false;
    const Time end = at(lastStart + 300);
    scheduler.runUntil(end, [&] {
        bothUnlocked = bothUnlocked || (a.hasTurn() && b.hasTurn());
        if (!out.unlockedAfter && (a.hasTurn() || b.hasTurn())) {
            out.unlockedAfter = seconds(scheduler.now()) - lastStart;
            aWrote = a.written.size();
            bWrote = b.written.size();
        }
        // Long enough after the unlock for every word still on its way, and for another try.
        return !bothUnlocked && !(out.unlockedAfter && seconds(scheduler.now()) > lastStart + *out.unlockedAfter +
                                                                                     4 * s.delayMs / 1000.0 + 30);
    });
    if (bothUnlocked) out.broken = "both boards unlocked";
    if (a.lateIniciados || b.lateIniciados) out.broken = "an iniciado reached a board that may have missed";
    if ((a.hasTurn() && a.written.size() != aWrote) || (b.hasTurn() && b.written.size() != bWrote))
        out.broken = "a word written after its own board was unlocked";
    for (const Machine* m : {&a, &b})
        if (std::any_of(m->written.begin() + 1, m->written.end(), [](game::Word w) { return w != game::Word::iniciado; }))
            out.broken = "a word that is not the start's";
    return out;
}

class StartTogether : public ::testing::TestWithParam<Setting> {};

TEST_P(StartTogether, UnlocksOneBoardWithinTheBounds) {
    const Setting& s = GetParam();
    std::vector<double> times;
    for (std::uint32_t seed = 1; seed <= kStarts; ++seed) {
        const Outcome out = startTogether(seed, s);
        ASSERT_EQ(out.broken, "") << "seed " << seed;
        ASSERT_TRUE(out.unlockedAfter) << "no board unlocked, seed " << seed;
        times.push_back(*out.unlockedAfter);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2], longest = times.back();
    const double slowest1pc = times[times.size() * 99 / 100];
    std::printf("%5d ms%s%s: median %.2f s, 99%% within %.2f s, longest %.2f s\n", s.delayMs,
                s.spoiling ? ", a byte spoiled" : "",
                s.other == Other::Older ? ", older copy" : (s.other == Other::Previous ? ", previous version" : ""),
                median, slowest1pc, longest);
    EXPECT_LT(median, s.medianBound);
    EXPECT_LE(longest, s.longestBound);
}

// Round trips, for the slow lines' bounds.
constexpr double trips(double n, int delayMs) { return n * 2 * delayMs / 1000.0; }

INSTANTIATE_TEST_SUITE_P(
    Recovery, StartTogether,
    ::testing::Values(Setting{0, true, Other::Recovers, 5, 20}, Setting{50, true, Other::Recovers, 5, 20},
                      Setting{400, true, Other::Recovers, 5, 20},
                      Setting{1500, true, Other::Recovers, trips(6, 1500), 60},
                      Setting{2200, true, Other::Recovers, trips(6, 2200), 60},
                      Setting{0, false, Other::Recovers, 5, 20}, Setting{50, false, Other::Recovers, 5, 20},
                      Setting{400, false, Other::Recovers, 5, 20},
                      Setting{1500, false, Other::Recovers, trips(6, 1500), 60},
                      Setting{2200, false, Other::Recovers, trips(6, 2200), 60},
                      Setting{0, true, Other::Older, 5, 20}, Setting{400, true, Other::Older, 5, 20},
                      Setting{2200, true, Other::Older, trips(6, 2200), 60},
                      Setting{0, true, Other::Previous, 5, 20}, Setting{400, true, Other::Previous, 5, 20},
                      Setting{2200, true, Other::Previous, trips(6, 2200), 60},
                      Setting{400, false, Other::Previous, 5, 20},
                      Setting{2200, false, Other::Previous, trips(6, 2200), 60}),
    [](const auto& info) {
        const Setting& s = info.param;
        return std::to_string(s.delayMs) + "ms" + (s.spoiling ? "Spoiled" : "") +
               (s.other == Other::Older ? "AgainstAnOlderCopy" : "") +
               (s.other == Other::Previous ? "AgainstThePreviousVersion" : "");
    });

}  // namespace
}  // namespace playerlink::sim

// SPDX-License-Identifier: GPL-3.0-or-later
// A launcher's games as its signals tell of them: the first stop signal stops each game once,
// and each game is reaped as it ends while the others play on.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <utility>
#include <vector>

#include "cable/games.h"
#include "cable/signals.h"
#include "support.h"

namespace cable {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_terms = 0;
int g_report = -1;
void countTerm(int) {
    g_terms = g_terms + 1;
    [[maybe_unused]] const ssize_t n = ::write(g_report, "t", 1);
}

// A game that says when it is ready and when it gets a SIGTERM, counts the SIGTERMs it gets for
// a while after the first, and exits with the count.
int countStops(int report) {
    g_report = report;
    std::signal(SIGTERM, countTerm);
    [[maybe_unused]] const ssize_t n = ::write(report, "r", 1);
    for (int i = 0; i < 500 && g_terms == 0; ++i) ::usleep(10'000);
    const auto until = Clock::now() + 300ms;
    while (Clock::now() < until) ::usleep(10'000);
    return g_terms;
}

// Wakes the games whenever the signal pipe has something, until `done` or 5 s have passed.
template <typename Done>
bool wakeUntil(Games& games, std::vector<std::pair<int, int>>& ended, Done done) {
    const auto until = Clock::now() + 5s;
    while (!done() && Clock::now() < until) {
        pollfd p{signalPipe().fd(), POLLIN, 0};
        ::poll(&p, 1, 20);
        games.wake([&ended](int game, int waitStatus) { ended.emplace_back(game, waitStatus); });
    }
    return done();
}

// Reads one byte from fd within 5 s.
bool heard(int fd) {
    pollfd p{fd, POLLIN, 0};
    char c;
    return ::poll(&p, 1, 5000) == 1 && ::read(fd, &c, 1) == 1;
}

TEST(Games, TheFirstStopSignalStopsEveryGameOnceAndIsTheOneRemembered) {
    Signals& signals = signalPipe();
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < 2; ++i)
        pids.push_back(startGame(signals, [&] { ::close(report[0]); }, [&] { return countStops(report[1]); }));
    ::close(report[1]);
    ASSERT_TRUE(heard(report[0]) && heard(report[0])) << "the games did not start";

    Games games(signals, pids);
    EXPECT_TRUE(games.running());
    std::raise(SIGTERM);
    std::vector<std::pair<int, int>> ended;
    ASSERT_TRUE(wakeUntil(games, ended, [&] { return games.stoppedBy() != 0; }));
    ASSERT_TRUE(heard(report[0]) && heard(report[0])) << "the games were not stopped";
    // A second stop while the games are ending: they are not stopped again.
    std::raise(SIGINT);
    ASSERT_TRUE(wakeUntil(games, ended, [&] { return !games.running(); }));
    ::close(report[0]);
    EXPECT_EQ(games.stoppedBy(), SIGTERM);
    ASSERT_EQ(ended.size(), 2u);
    for (int game = 0; game < 2; ++game) {
        EXPECT_TRUE(WIFEXITED(games.waitStatus(game)));
        EXPECT_EQ(statusOf(games.waitStatus(game)), 1) << "game " << game << " was not stopped once";
    }
}

TEST(Games, EachGameIsReapedAsItEndsAndTheOthersPlayOn) {
    Signals& signals = signalPipe();
    int hold[2];
    ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
    const pid_t quick = startGame(signals, [&] { ::close(hold[0]); ::close(hold[1]); }, [] { return 3; });
    // Plays until the test lets it go, then exits as a won game.
    const pid_t slow = startGame(signals, [&] { ::close(hold[1]); }, [&] { return heard(hold[0]) ? 0 : 2; });
    ::close(hold[0]);
    // The game that could not start counts as one that exited with 1, and is never waited for.
    Games games(signals, {slow, -1, quick});

    std::vector<std::pair<int, int>> ended;
    ASSERT_TRUE(wakeUntil(games, ended, [&] { return !ended.empty(); }));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].first, 2);
    EXPECT_EQ(statusOf(ended[0].second), 3);
    EXPECT_TRUE(games.running());
    EXPECT_EQ(games.stoppedBy(), 0) << "a game's SIGCHLD is no stop";

    [[maybe_unused]] const ssize_t n = ::write(hold[1], "g", 1);
    ::close(hold[1]);
    ASSERT_TRUE(wakeUntil(games, ended, [&] { return !games.running(); }));
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[1].first, 0);
    EXPECT_EQ(statusOf(ended[1].second), 0) << "the other game was stopped";
    EXPECT_EQ(statusOf(games.waitStatus(1)), 1);
    EXPECT_EQ(statusOf(games.waitStatus(2)), 3);
}

}  // namespace
}  // namespace cable

// SPDX-License-Identifier: GPL-3.0-or-later
// GameLink on a real Qt event loop: the rules' words pass through, reads reach the receive
// handler's side, and the recovery's timer writes "iniciado", on time, and withholds a
// crossing one.
#include "link/game_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "link/core/simulated_machines.h"

namespace playerlink {
namespace {

using game::Word;

TEST(GameLink, RecoversAStartThatWouldStickAndWithholdsACrossingIniciado) {
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    game::RecordingLine serial;
    game::RecordingEnding ending;
    game::ScriptedRandom deal;
    sim::ListRandom delays;
    delays.values = {0.0f, 0.0f};  // the shortest waits: 0.75 s, then 1 s after the tied crossing
    GameLink link(serial, &delays);
    game::Game game(game::Variant::Duplinca, link, ending, deal);
    link.attach(game);
    QSignalSpy reads(&link, &GameLink::received);

    game.load();
    game.clickStart();
    EXPECT_EQ(serial.sent, std::vector<Word>{Word::Empezado});
    link.onReceived("");  // this machine's send complete, then the other's start alone
    link.onReceived("Empezado");
    ASSERT_EQ(reads.count(), 2);
    EXPECT_EQ(reads[1][0].value<std::string>(), "Empezado");

    EXPECT_TRUE(QTest::qWaitFor([&] { return serial.sent.size() == 3; }, 5000));  // a try, and its repeat
    EXPECT_EQ(serial.sent, (std::vector<Word>{Word::Empezado, Word::iniciado, Word::iniciado}));
    link.onReceived("iniciado");  // the other machine's, sent at the same moment, and its repeat
    link.onReceived("iniciado");
    EXPECT_EQ(reads.count(), 2);

    EXPECT_TRUE(QTest::qWaitFor([&] { return serial.sent.size() == 5; }, 5000));
    EXPECT_EQ(serial.sent.back(), Word::iniciado);
    EXPECT_TRUE(game::locked(game.form()));  // its own "iniciado" unlocks the other board only
}

// Not moved to a round fraction of a second, as a coarse timer would (by up to 5 % of the
// wait), where the other machine's write falls too when both run on one computer.
TEST(GameLink, WritesTheRecoveryIniciadoWhenItsDelayRunsOut) {
    using Clock = std::chrono::steady_clock;
    struct TimedLine : game::Line {
        void send(Word) override { sent.push_back(Clock::now()); }
        std::vector<Clock::time_point> sent;
    };
    struct Side {
        TimedLine serial;
        game::RecordingEnding ending;
        game::ScriptedRandom deal;
        sim::ListRandom delays;
        GameLink link{serial, &delays};
        game::Game game{game::Variant::Duplinca, link, ending, deal};
        Clock::time_point due;
    };
    int argc = 0;
    QCoreApplication app(argc, nullptr);
    // A coarse timer that fires early is caught up by a short one and writes on time, so
    // several waits, each a different fraction of a second long: from 1.01 s to 2.34 s.
    std::array<Side, 20> sides;
    std::array<float, sides.size()> draws{};
    for (std::size_t i = 0; i < sides.size(); ++i) {
        Side& s = sides[i];
        draws[i] = 0.13f + 0.035f * float(i);
        s.delays.values = {draws[i]};
        s.link.attach(s.game);
        s.game.load();
        s.game.clickStart();
        const std::chrono::duration<double, std::milli> wait =
            StartRecovery::kUnlockWait + StartRecovery::kMinDelay +
            std::chrono::duration<double, std::milli>(StartRecovery::kMaxDelay - StartRecovery::kMinDelay) * draws[i];
        s.due = Clock::now() + std::chrono::duration_cast<Clock::duration>(wait);
        s.link.onReceived("Empezado");
    }
    // An event loop of its own: QTest::qWaitFor sleeps 10 ms between its rounds.
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (std::all_of(sides.begin(), sides.end(), [](const Side& s) { return s.serial.sent.size() == 3; }))
            loop.quit();
    });
    poll.start(100);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    for (const Side& s : sides) {
        ASSERT_EQ(s.serial.sent.size(), 3u);  // "Empezado", the try and its repeat
        const auto late = std::chrono::duration<double, std::milli>(s.serial.sent[1] - s.due).count();
        // Never early, as a coarse timer moved to a round fraction is for about half of the waits;
        // late by a loaded machine's scheduling only, which is ten times under this.
        EXPECT_GE(late, 0.0);
        EXPECT_LT(late, 80.0) << "ms late";
        const auto repeat = std::chrono::duration<double, std::milli>(s.serial.sent[2] - s.serial.sent[1]);
        EXPECT_GE(repeat, StartRecovery::kRepeatAfter);
        EXPECT_LT(repeat.count(), 80.0) << "ms after the try";
    }
}

}  // namespace
}  // namespace playerlink

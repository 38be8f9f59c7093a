// SPDX-License-Identifier: GPL-3.0-or-later
// GameLink on a real Qt event loop: the rules' words pass through, reads reach the receive
// handler's side, and the recovery's timer writes "iniciado" and withholds a crossing one.
#include "link/game_link.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "cable.h"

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
    delays.values = {0.0f, 0.0f};  // the shortest waits: 0.75 s, then 0.5 s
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

    EXPECT_TRUE(QTest::qWaitFor([&] { return serial.sent.size() == 2; }, 5000));
    EXPECT_EQ(serial.sent.back(), Word::iniciado);
    link.onReceived("iniciado");  // the other machine's, sent at the same moment
    EXPECT_EQ(reads.count(), 2);

    EXPECT_TRUE(QTest::qWaitFor([&] { return serial.sent.size() == 3; }, 5000));
    EXPECT_EQ(serial.sent.back(), Word::iniciado);
    EXPECT_TRUE(game::locked(game.form()));  // its own "iniciado" unlocks the other board only
}

}  // namespace
}  // namespace playerlink

// SPDX-License-Identifier: GPL-3.0-or-later
// Turning cards: the scan's verdicts, the first build's clicks before the start, and the win.
#include <gtest/gtest.h>

#include "support.h"

namespace game {
namespace {

TEST(Click, AnUnreachableBackIsRefused) {
    Harness h;
    h.startMyTurn();
    h.game.clickCard(3);
    h.game.clickCard(15);  // 3 and 15 matched
    const Form before = h.form();
    for (int i : {3, 15, -1, kSlots}) h.game.clickCard(i);  // matched slots with enabled backs, and no slot
    h.form().Command2[5].Enabled = false;
    Form expected = h.form();
    h.game.clickCard(5);  // locked
    EXPECT_EQ(h.form(), expected);
    expected.Command2[5].Enabled = true;
    EXPECT_EQ(expected, before);
}

// Unlocking during a countdown ("iniciado" does this) leaves the two missed cards face up,
// so the next click judges both of them, each with the same verdict.
struct SeveralUpCase {
    const char* name;
    int clicked;
    std::int16_t marcador;
    bool matched;
    friend void PrintTo(const SeveralUpCase& c, std::ostream* os) { *os << c.name; }
};

class SeveralFaceUp : public ::testing::TestWithParam<SeveralUpCase> {};

TEST_P(SeveralFaceUp, JudgesEachWithTheSameVerdict) {
    const SeveralUpCase& c = GetParam();
    Harness h;
    h.startMyTurn();
    h.game.clickCard(3);  // picture 4
    h.game.clickCard(4);  // picture 5: a miss, last face 5
    for (auto& back : h.form().Command2) back.Enabled = true;
    h.game.clickCard(c.clicked);

    const Form& f = h.form();
    EXPECT_EQ(f.Marcador, c.marcador);
    EXPECT_EQ(!inPlay(f, 3), c.matched);
    EXPECT_EQ(!inPlay(f, 4), c.matched);
    EXPECT_EQ(!inPlay(f, c.clicked), c.matched);
    EXPECT_EQ(locked(f), !c.matched);
    EXPECT_FALSE(faceDown(f, c.clicked));
}

INSTANTIATE_TEST_SUITE_P(Click, SeveralFaceUp,
                         ::testing::Values(SeveralUpCase{"PairScoresOncePerFaceUpSlot", 16, 20, true},
                                           SeveralUpCase{"MissLocksOnce", 10, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Click, BeforeTheStartAnyTwoFacelessSlotsPairAndALaterStartCannotUndoIt) {
    Harness h;  // first build: the backs are clickable from the load on
    h.game.load();
    h.game.clickCard(0);
    h.game.clickCard(13);
    EXPECT_FALSE(inPlay(h.form(), 0));
    EXPECT_FALSE(inPlay(h.form(), 13));
    EXPECT_EQ(h.form().Text1.Text, "10");

    h.game.clickStart();
    const Form& f = h.form();
    EXPECT_EQ(f.Marcador, 0);
    EXPECT_EQ(f.Text1.Text, "10");  // stale until the next pair
    EXPECT_TRUE(faceDown(f, 0));
    EXPECT_EQ(f.Picture1[0].Picture, Face{1});  // dealt like any other slot...
    for (auto& back : h.form().Command2) back.Enabled = true;
    EXPECT_FALSE(reachable(h.form(), 0));  // ...but never to be turned again
    EXPECT_FALSE(reachable(h.form(), 13));
}

TEST(Click, BeforeTheStartTwelvePairsOfNothingWin) {
    Harness h;
    h.game.load();
    for (int i = 0; i < kSlots; ++i) h.game.clickCard(i);
    EXPECT_EQ(h.ending.boxes, (std::vector<Box>{{"Ganaste la partida: Tu marcador es 120", "Fin del juego"}}));
    EXPECT_EQ(h.line.sent, std::vector<Word>{Word::Perdiste});
}

TEST(Click, TheTwelfthPairSendsPerdisteShowsTheBoxAndEndsEverything) {
    Harness h;
    h.startMyTurn();
    for (int i = 0; i < 11; ++i) {
        h.game.clickCard(i);
        h.game.clickCard(i + 12);
    }
    EXPECT_EQ(h.form().Text1.Text, "110");
    EXPECT_TRUE(h.line.sent.empty());
    // The loser hears of it before the winner's box waits for its player, and nothing that
    // comes while the box is open (ticks, clicks) changes the board or writes to the line.
    h.ending.whileOpen = [&] {
        EXPECT_EQ(h.line.sent, std::vector<Word>{Word::Perdiste});
        const Form shown = h.form();
        for (int i = 0; i < 5; ++i) h.game.tick();
        h.game.clickCard(0);
        EXPECT_EQ(h.form(), shown);
        EXPECT_EQ(h.line.sent.size(), 1u);
    };
    h.game.clickCard(11);
    h.game.clickCard(23);

    EXPECT_EQ(h.line.sent, std::vector<Word>{Word::Perdiste});
    EXPECT_EQ(h.ending.boxes, (std::vector<Box>{{"Ganaste la partida: Tu marcador es 120", "Fin del juego"}}));
    EXPECT_EQ(h.form().Marcador, 120);
    EXPECT_EQ(h.form().Text1.Text, "110");
    EXPECT_TRUE(faceDown(h.form(), 23));  // the click ended before turning its card
    EXPECT_EQ(h.form().Picture2.Picture, Face{12});  // slot 11's, the last card turned
    EXPECT_TRUE(h.game.ended());

    const Form atEnd = h.form();
    for (int i = 0; i < 5; ++i) h.game.tick();
    h.game.clickCard(0);
    h.game.clickStart();
    h.game.load();
    EXPECT_EQ(h.form(), atEnd);
    EXPECT_EQ(h.line.sent.size(), 1u);
    EXPECT_EQ(h.ending.boxes.size(), 1u);
}

}  // namespace
}  // namespace game

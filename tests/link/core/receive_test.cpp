// SPDX-License-Identifier: GPL-3.0-or-later
// The receive handler: what one read does to a board in the middle of a game.
#include "link/receive.h"

#include <gtest/gtest.h>

#include <string>

#include "game/support.h"

namespace playerlink {
namespace {

using namespace std::string_literals;

enum class Effect { None, TurnComes, AllBacksClickable, Lost };

struct ReadCase {
    const char* name;
    std::string read;
    Effect effect;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

// Slots 0 and 12 matched, 1 and 2 face up after a miss with the countdown running, and the
// label still showing an earlier read.
void midGame(game::Harness& h) {
    h.startMyTurn();
    for (int slot : {0, 12, 1, 2}) h.game.clickCard(slot);
    h.form().Label3.Caption = "Empezado";
    ASSERT_TRUE(game::locked(h.form()));
    ASSERT_EQ(h.form().Cuenta, 3);
}

class Receive : public ::testing::TestWithParam<ReadCase> {};

TEST_P(Receive, ShowsTheWholeReadAndActsOnlyOnAWholeWord) {
    const ReadCase& c = GetParam();
    game::Harness h;
    midGame(h);
    game::Form expected = h.form();
    expected.Label3.Caption = c.read;
    switch (c.effect) {
        case Effect::None:
        case Effect::Lost: break;
        case Effect::TurnComes:  // the missed cards go face down too; the last face stays
            for (int i = 0; i < game::kSlots; ++i)
                if (game::inPlay(expected, i)) expected.Command2[i] = {.Visible = true, .Enabled = true};
            break;
        case Effect::AllBacksClickable:  // matched backs too, and the missed cards stay face up
            for (auto& back : expected.Command2) back.Enabled = true;
            break;
    }

    Comm1_OnComm(h.game, c.read);

    EXPECT_EQ(h.form(), expected);
    EXPECT_TRUE(h.line.sent.empty());
    if (c.effect == Effect::Lost) {
        EXPECT_EQ(h.ending.boxes, (std::vector<game::Box>{{"Perdiste Losser", "Fin de juego"}}));
    } else {
        EXPECT_TRUE(h.ending.boxes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Receive, Receive,
    ::testing::Values(ReadCase{"SendComplete", "", Effect::None},
                      ReadCase{"Empezado", "Empezado", Effect::None},
                      ReadCase{"BothStartWordsInOneRead", "Empezadoiniciado", Effect::None},
                      ReadCase{"TwoHandOversInOneRead", "ContinuaContinua", Effect::None},
                      ReadCase{"FirstHalfOfAWord", "Cont", Effect::None},
                      ReadCase{"SecondHalfOfAWord", "inua", Effect::None},
                      ReadCase{"SmallLetters", "perdiste", Effect::None},
                      ReadCase{"Capitals", "INICIADO", Effect::None},
                      ReadCase{"BlankAfter", "Continua ", Effect::None},
                      ReadCase{"NulAfter", "iniciado\0"s, Effect::None},
                      ReadCase{"Continua", "Continua", Effect::TurnComes},
                      ReadCase{"iniciado", "iniciado", Effect::AllBacksClickable},
                      ReadCase{"Perdiste", "Perdiste", Effect::Lost}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Receive, EveryContinuaRepeatsTheTurnCardsBackDown) {
    game::Harness h;
    midGame(h);
    Comm1_OnComm(h.game, "Continua");
    h.game.clickCard(5);  // the player turns a card between two of the 24 reads
    Comm1_OnComm(h.game, "Continua");
    EXPECT_TRUE(game::faceDown(h.form(), 5));
    EXPECT_TRUE(h.form().Command2[5].Enabled);
    EXPECT_EQ(h.form().Picture2.Picture, h.form().Picture1[5].Picture);
}

TEST(Receive, NothingChangesWhileTheLosingBoxIsOpen) {
    game::Harness h;
    midGame(h);
    const auto moreReads = [&] {
        const game::Form shown = h.form();
        for (const char* read : {"Continua", "iniciado", "", "Perdiste"}) Comm1_OnComm(h.game, read);
        EXPECT_EQ(h.form(), shown);
    };
    h.ending.whileOpen = moreReads;  // reads the window handles while the box waits
    Comm1_OnComm(h.game, "Perdiste");
    moreReads();
    EXPECT_EQ(h.ending.boxes.size(), 1u);
}

}  // namespace
}  // namespace playerlink

// SPDX-License-Identifier: GPL-3.0-or-later
// Each event's changes to the board state, as one table: the whole state after the event
// must equal the state before with exactly the row's changes applied.
#include <functional>

#include <gtest/gtest.h>

#include "support.h"

namespace game {
namespace {

// Checks an event by copying the whole form, applying the row's expected edits to the copy, firing
// the event on the real game and comparing the two, so a field that the event touches but the row
// omits fails as well. A row also gives the exact words the event writes to the line, and no row
// may open an ending box. Two separate tests cover the freshly created form of both builds and the
// conditions under which a back can be clicked.
struct EventCase {
    const char* name;
    Variant variant;
    std::function<void(Harness&)> before;      // brings the game to the row's situation
    std::function<void(Game&)> event;
    std::function<void(Form&)> changes;        // applied to the state from before the event
    std::vector<Word> sent;
    friend void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }
};

void loaded(Harness& h) { h.game.load(); }
void myTurn(Harness& h) { h.startMyTurn(); }
void oneUp(Harness& h) {  // slot 3 turned, the last face is picture 4
    h.startMyTurn();
    h.game.clickCard(3);
}
// The miss sets Cuenta to 3 and the tick leaves it at 2, so a row starting here is two ticks away
// from the hand-over.
void counting(Harness& h) {  // a miss between slots 3 and 4, then one tick
    oneUp(h);
    h.game.clickCard(4);
    h.game.tick();
}
void allBacks(Form& f, bool enabled) {
    for (auto& back : f.Command2) back.Enabled = enabled;
}

const EventCase kEvents[] = {
    {"LoadFirstBuild", Variant::Duplinca, [](Harness&) {}, [](Game& g) { g.load(); },
     [](Form& f) {
         f.Cuenta = 0;
         f.Label1.Caption = "0";
     },
     {}},
    {"LoadSecondBuildLocksEveryBack", Variant::Zelpo, [](Harness&) {}, [](Game& g) { g.load(); },
     [](Form& f) {
         f.Cuenta = 0;
         f.Label1.Caption = "0";
         allBacks(f, false);
     },
     {}},
    {"StartDealsAndLocks", Variant::Duplinca, loaded, [](Game& g) { g.clickStart(); },
     [](Form& f) {
         // The scripted generator draws slots 0, 1, 2, ... in turn, so slot 0 gets picture 1, slot
         // 11 picture 12 and slot 12 picture 1 again.
         for (int i = 0; i < kSlots; ++i) {
             f.Picture1[i].Picture = Face{i % 12 + 1};
             f.Command2[i] = {.Visible = true, .Enabled = false};
         }
         f.Marcador = 0;
         f.Command1.Enabled = false;
     },
     {Word::Empezado}},
    {"StartAfterAReadAlsoSendsIniciado", Variant::Zelpo,
     [](Harness& h) {
         h.game.load();
         h.form().Label3.Caption = "Empe";  // any text at all, even a piece of a word
     },
     [](Game& g) { g.clickStart(); },
     [](Form& f) {
         // The backs are not listed as changed because this build's load has already locked them.
         for (int i = 0; i < kSlots; ++i) f.Picture1[i].Picture = Face{i % 12 + 1};
         f.Command1.Enabled = false;
     },
     {Word::Empezado, Word::iniciado}},
    {"FirstCardOfATurn", Variant::Duplinca, myTurn, [](Game& g) { g.clickCard(7); },
     [](Form& f) {
         f.Command2[7] = {.Visible = false, .Enabled = false};
         f.Picture2.Picture = Face{8};
     },
     {}},
    {"PairMatchesBothAndUnlocksAll", Variant::Duplinca, oneUp, [](Game& g) { g.clickCard(15); },
     [](Form& f) {
         // Slots 3 and 15 both hold picture 4 (15 % 12 + 1), so Picture2 already shows the right
         // face and is not listed.
         f.Command2[15].Visible = false;
         f.Picture1[3].Enabled = false;
         f.Picture1[15].Enabled = false;
         allBacks(f, true);
         f.Marcador = 10;
         f.Text1.Text = "10";
     },
     {}},
    {"MissLocksAndCountsFromThree", Variant::Zelpo, oneUp, [](Game& g) { g.clickCard(4); },
     [](Form& f) {
         f.Command2[4].Visible = false;
         allBacks(f, false);
         f.Picture2.Picture = Face{5};
         f.Cuenta = 3;
         // Zelpo's label starts hidden, so this row also shows that a miss makes it visible.
         f.Label1 = {"3", true};
     },
     {}},
    {"TickLowersTheCount", Variant::Duplinca, counting, [](Game& g) { g.tick(); },
     [](Form& f) {
         f.Cuenta = 1;
         f.Label1.Caption = "1";
     },
     {}},
    {"TickBeforeAnyMissGoesNegative", Variant::Duplinca, loaded, [](Game& g) { g.tick(); },
     [](Form& f) {
         // Load leaves the count at 0, and only a tick that arrives at 0 hands over, so going from
         // 0 to -1 sends nothing.
         f.Cuenta = -1;
         f.Label1.Caption = "-1";
     },
     {}},
    {"TickReachingZeroHandsOver", Variant::Duplinca,
     [](Harness& h) {
         counting(h);
         h.game.tick();
     },
     [](Game& g) { g.tick(); },
     [](Form& f) {
         // The third tick after the miss turns both missed cards face down again but leaves the
         // backs locked; the line gets one Continua for each of the 24 slots.
         f.Cuenta = 0;
         f.Label1 = {"0", false};
         f.Command2[3].Visible = true;
         f.Command2[4].Visible = true;
     },
     std::vector<Word>(kSlots, Word::Continua)},
};

class EventChanges : public ::testing::TestWithParam<EventCase> {};

TEST_P(EventChanges, ChangeExactlyWhatTheirRowSays) {
    const EventCase& c = GetParam();
    Harness h(c.variant);
    c.before(h);
    // Starting a game writes words of its own; they are dropped so that only the event's remain.
    h.line.sent.clear();
    Form expected = h.form();
    c.changes(expected);

    c.event(h.game);

    EXPECT_EQ(h.form(), expected);
    EXPECT_EQ(h.line.sent, c.sent);
    EXPECT_TRUE(h.ending.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Board, EventChanges, ::testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Board, CreatedStateDiffersBetweenBuildsOnlyInTheCountdownLabel) {
    const Form first = createdForm(Variant::Duplinca);
    Form second = createdForm(Variant::Zelpo);
    EXPECT_TRUE(first.Label1.Visible);
    EXPECT_FALSE(second.Label1.Visible);
    EXPECT_EQ(first.Text1.Text, "00");
    EXPECT_TRUE(first.Label3.Caption.empty());
    // Evening out the one known difference lets the full comparison prove that no other field
    // differs.
    second.Label1.Visible = true;
    EXPECT_EQ(first, second);
}

TEST(Board, ABackIsReachableOnlyWhileShownEnabledAndInPlay) {
    Form f;
    EXPECT_TRUE(reachable(f, 0));
    f.Command2[0].Visible = false;  // face up
    f.Command2[1].Enabled = false;  // locked
    f.Picture1[2].Enabled = false;  // matched, though its back says enabled
    for (int i : {0, 1, 2, -1, kSlots}) EXPECT_FALSE(reachable(f, i)) << i;
    EXPECT_TRUE(reachable(f, 3));
}

}  // namespace
}  // namespace game

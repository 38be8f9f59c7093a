// SPDX-License-Identifier: GPL-3.0-or-later
// The one-second countdown after a miss and the hand-over of the turn.
#include <gtest/gtest.h>

#include "support.h"

namespace game {
namespace {

// Calls tick by hand in place of a timer and watches the count, its label and the words sent. A
// miss sets the count to 3 and the tick that brings it to 0 hands over; later ticks only lower it
// further, down to a fixed floor.
TEST(Tick, HandsOverOnTheThirdTickAfterTheLatestMissAndNeverAgainUntilTheNext) {
    Harness h;
    h.startMyTurn();
    h.game.clickCard(0);
    h.game.clickCard(1);  // miss
    h.game.tick();
    for (auto& back : h.form().Command2) back.Enabled = true;  // unlocked during the count
    // Slots 0 and 1 are still face up, so this card is judged at once: picture 3 against the last
    // face, picture 2, is a miss and puts the count back to 3.
    h.game.clickCard(2);
    h.game.clickCard(5);  // a miss again sets the count back to 3
    std::vector<std::string> captions;
    for (int i = 0; i < 6; ++i) {
        h.game.tick();
        captions.push_back(h.form().Label1.Caption);
        if (i == 1) {
            EXPECT_TRUE(h.line.sent.empty());
        }
        if (i == 2) {
            EXPECT_EQ(h.line.sent, std::vector<Word>(kSlots, Word::Continua));
            EXPECT_FALSE(h.form().Label1.Visible);
            for (int s = 0; s < kSlots; ++s) EXPECT_TRUE(faceDown(h.form(), s)) << s;
            EXPECT_TRUE(locked(h.form()));
        }
    }
    EXPECT_EQ(captions, (std::vector<std::string>{"2", "1", "0", "-1", "-2", "-3"}));
    EXPECT_EQ(h.line.sent.size(), static_cast<std::size_t>(kSlots));
}

TEST(Tick, TheHandOverLeavesMatchedSlotsOpenAndSendsTwentyFourWordsEvenWithNoneInPlay) {
    Harness h;
    h.startMyTurn();
    // The slots are marked as matched by hand, since really pairing all of them would win and end
    // the game.
    for (int i = 0; i < kSlots; ++i) {
        h.form().Picture1[i].Enabled = false;
        h.form().Command2[i] = {.Visible = false, .Enabled = true};
    }
    h.form().Cuenta = 1;
    h.game.tick();
    EXPECT_EQ(h.line.sent, std::vector<Word>(kSlots, Word::Continua));
    for (int i = 0; i < kSlots; ++i) EXPECT_EQ(h.form().Command2[i], (CardBack{.Visible = false, .Enabled = true}));
}

TEST(Tick, TheCountHoldsAtItsFloorInsteadOfOverflowing) {
    Harness h;
    h.game.load();
    // The floor is reached after 32768 ticks; the other 7232 must leave it there, as a wrap to
    // 32767 would begin a new countdown.
    for (int i = 0; i < 40000; ++i) h.game.tick();
    EXPECT_EQ(h.form().Cuenta, -32768);
    EXPECT_EQ(h.form().Label1.Caption, "-32768");
    EXPECT_TRUE(h.line.sent.empty());
}

}  // namespace
}  // namespace game

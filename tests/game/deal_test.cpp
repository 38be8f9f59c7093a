// SPDX-License-Identifier: GPL-3.0-or-later
// The deal: which slot a generator value draws, and that a deal always fills the board in pairs.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "support.h"

namespace game {
namespace {

// Follows a generator's float to a dealt board in two stages. A table first feeds drawSlot values
// at the edges of its rounding; the later tests then start whole games and read the pictures back
// from the form, with the clock-seeded generator for the pairing rule and a scripted one where the
// exact draws matter.
struct DrawCase {
    const char* name;
    float r;
    int slot;
    friend void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }
};

// The largest float whose product with 23 is at most x, and the smallest above it.
float below(double x) { return std::nextafter(static_cast<float>(x / 23.0), 0.0f); }
float above(double x) { return std::nextafter(static_cast<float>(x / 23.0), 1.0f); }

class Draw : public ::testing::TestWithParam<DrawCase> {};

// 0.5 * 23 is 11.5, which rounds to the even 12. Slots 0 and 23 are reached from only half a unit
// of the product, below 0.5 and above 22.5, so they are drawn about half as often as the others.
TEST_P(Draw, RoundsTheProductHalfToEven) { EXPECT_EQ(drawSlot(GetParam().r), GetParam().slot); }

INSTANTIATE_TEST_SUITE_P(Deal, Draw,
                         ::testing::Values(DrawCase{"Zero", 0.0f, 0}, DrawCase{"Half", 0.5f, 12},
                                           DrawCase{"JustBelowOne", std::nextafter(1.0f, 0.0f), 23},
                                           DrawCase{"JustBelowHalfASlot", below(0.5), 0},
                                           DrawCase{"JustAboveHalfASlot", above(0.5), 1},
                                           DrawCase{"JustBelowTheLastHalf", below(22.5), 22},
                                           DrawCase{"JustAboveTheLastHalf", above(22.5), 23}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Deal, GeneratorValuesStayBelowOne) {
    EXPECT_EQ(unitFloat(0), 0.0f);
    // The largest 32-bit value becomes 2^32 when rounded to a float, so simply dividing it by 2^32
    // would give exactly 1.
    EXPECT_LT(unitFloat(std::numeric_limits<std::uint32_t>::max()), 1.0f);
    ClockRandom random;
    random.reseedFromClock();
    for (int i = 0; i < 100000; ++i) {
        const float r = random.next();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

TEST(Deal, EveryPictureLandsOnExactlyTwoSlots) {
    for (int run = 0; run < 200; ++run) {
        RecordingLine line;
        RecordingEnding ending;
        ClockRandom random;
        Game game(Variant::Zelpo, line, ending, random);
        game.load();
        game.clickStart();
        std::array<int, kPictures + 1> count{};
        // Index 0 counts the slots left without a picture, hence one more element than there are
        // pictures.
        for (const FaceArea& area : game.form().Picture1) ++count[area.Picture.number];
        SCOPED_TRACE(::testing::Message() << "run " << run);
        EXPECT_EQ(count[0], 0);
        for (int n = 1; n <= kPictures; ++n) EXPECT_EQ(count[n], 2) << "picture " << n;
        EXPECT_TRUE(locked(game.form()));
    }
}

TEST(Deal, ADrawOnAFilledSlotIsDrawnAgainAndTheClockReseedsEachStart) {
    Harness h;
    // Picture 1 to slot 5; picture 2 draws slot 5 twice more, then slot 9.
    h.random.values = {ScriptedRandom::valueFor(5), ScriptedRandom::valueFor(5), ScriptedRandom::valueFor(5),
                       ScriptedRandom::valueFor(9)};
    // Once the four values are used up, the script goes through slots 0, 1, 2, ... and meets 5 and
    // 9 again, so the deal has to draw past those too.
    h.game.load();
    h.game.clickStart();
    EXPECT_EQ(h.random.reseeds, 1);
    EXPECT_EQ(h.form().Picture1[5].Picture, Face{1});
    EXPECT_EQ(h.form().Picture1[9].Picture, Face{2});
    EXPECT_TRUE(h.random.values.empty());
}

TEST(Deal, TheStartButtonWorksOnce) {
    Harness h;
    h.game.load();
    h.game.clickStart();
    // With text in Label3 a start also sends iniciado, so a second start that got through would
    // show in the words as well as in the reseed count.
    h.form().Label3.Caption = "Empezado";
    const Form dealt = h.form();
    h.game.clickStart();
    EXPECT_EQ(h.form(), dealt);
    EXPECT_EQ(h.line.sent, std::vector<Word>{Word::Empezado});
    EXPECT_EQ(h.random.reseeds, 1);
}

}  // namespace
}  // namespace game

// SPDX-License-Identifier: GPL-3.0-or-later
// Where the board's own keys take the keyboard, on boards of every kind.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "window/grid.h"

namespace window {
namespace {

Holders holding(std::initializer_list<int> cards) {
    Holders holders{};
    for (int slot : cards) holders[slot] = true;
    return holders;
}

struct Step {
    GridKey key;
    int from, lands;  // -1: it cannot move
};

TEST(Grid, KeysGoAlongTheRowOrColumnThenOnBeyondAndStopAtTheBoardsEnds) {
    // Slot 8 alone in its row and column, and cards in rows 0, 2 and 3.
    const Holders stranded = holding({0, 3, 8, 13, 15, 23});
    const Step steps[] = {
        {GridKey::Left, 8, 3},    {GridKey::Right, 8, 13},
        {GridKey::Up, 8, 3},      // row 0: 3 is nearer its column than 0
        {GridKey::Down, 8, 13},   // row 2: 13 and 15 as near, the left one
        {GridKey::Home, 8, -1},   {GridKey::End, 8, -1},
        {GridKey::Left, 0, -1},   {GridKey::Up, 0, -1},     {GridKey::Home, 0, -1},   {GridKey::End, 0, 3},
        {GridKey::Right, 23, -1}, {GridKey::Down, 23, -1},  {GridKey::Up, 23, 15},    {GridKey::Home, 23, -1},
        {GridKey::Down, 15, 23},  {GridKey::Up, 13, 8},
        {GridKey::Down, 3, 15},   // along its column, past row 1, which holds slot 8
    };
    for (const Step& s : steps)
        EXPECT_EQ(gridTarget(stranded, s.from, s.key), s.lands) << "from " << s.from << " key " << int(s.key);

    // Along the column first, past the rows between, before any row beyond.
    const Holders column = holding({1, 8, 19});
    EXPECT_EQ(gridTarget(column, 1, GridKey::Down), 19);
    EXPECT_EQ(gridTarget(column, 19, GridKey::Up), 1);
    EXPECT_EQ(gridTarget(column, 8, GridKey::Down), 19);  // none below in column 2: the nearest row beyond
    // A single card: nowhere to go.
    for (GridKey key : {GridKey::Left, GridKey::Right, GridKey::Up, GridKey::Down, GridKey::Home, GridKey::End})
        EXPECT_EQ(gridTarget(holding({14}), 14, key), -1);
}

// From any card in play the keys reach every other card in play, and only those; Right alone
// reaches every card after it in reading order, Left every card before it.
TEST(Grid, FromAnyCardEveryCardInPlayIsReachedOnRandomBoards) {
    std::mt19937 random(26);
    for (int board = 0; board < 300; ++board) {
        Holders holders{};
        for (bool& h : holders) h = random() % 3 == 0;
        for (int from = 0; from < game::kSlots; ++from) {
            if (!holders[from]) continue;
            std::set<int> reached{from};
            std::vector<int> next{from};
            while (!next.empty()) {
                const int at = next.back();
                next.pop_back();
                for (GridKey key : {GridKey::Left, GridKey::Right, GridKey::Up, GridKey::Down, GridKey::Home, GridKey::End}) {
                    const int to = gridTarget(holders, at, key);
                    if (to < 0) continue;
                    ASSERT_TRUE(holders[to]) << "board " << board << ": to " << to;
                    if (reached.insert(to).second) next.push_back(to);
                }
            }
            int after = 0, at = from;
            while ((at = gridTarget(holders, at, GridKey::Right)) >= 0) ++after;
            int before = 0;
            for (at = from; (at = gridTarget(holders, at, GridKey::Left)) >= 0;) ++before;
            const auto count = [&](int first, int last) {
                int n = 0;
                for (int slot = first; slot < last; ++slot) n += holders[slot];
                return n;
            };
            EXPECT_EQ(int(reached.size()), count(0, game::kSlots)) << "board " << board << " from " << from;
            EXPECT_EQ(after, count(from + 1, game::kSlots));
            EXPECT_EQ(before, count(0, from));
        }
    }
}

TEST(Grid, EveryKeyThatCannotMoveSaysWhyInWordsOfItsOwn) {
    std::set<QString> said;
    for (GridKey key : {GridKey::Left, GridKey::Right, GridKey::Up, GridKey::Down, GridKey::Home, GridKey::End}) {
        EXPECT_FALSE(cannotMove(key).isEmpty());
        said.insert(cannotMove(key));
    }
    EXPECT_EQ(said.size(), 6u);
}

}  // namespace
}  // namespace window

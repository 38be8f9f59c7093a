// SPDX-License-Identifier: GPL-3.0-or-later
// Where the board's own keys take the keyboard: the arrows, Home and End over the grid of cards.
#pragma once

#include <QString>
#include <array>

#include "game/form.h"

namespace window {

constexpr int kColumns = 6;
constexpr int kRows = game::kSlots / kColumns;

enum class GridKey { Left, Right, Up, Down, Home, End };

// Which slots can hold the keyboard: the cards still in play.
using Holders = std::array<bool, game::kSlots>;

// The slot a key takes the keyboard to from the slot `from`, or -1 where it cannot move.
// Left and Right go to the card before or after in reading order, on to the rows beyond the
// ends of this one, so that Right alone visits every card after this and Left every card
// before. Up and Down go along the column and, past its last card, to the nearest row beyond
// that holds one, its card nearest the column (the left one of two as near). Home and End go
// to the row's first and last card. No key wraps from one end of the board to the other, so
// that a player learns where the board ends.
int gridTarget(const Holders& holders, int from, GridKey key);

// What a player hears where a key cannot move.
QString cannotMove(GridKey key);

}  // namespace window

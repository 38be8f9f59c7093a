// SPDX-License-Identifier: GPL-3.0-or-later
// The receive handler: what one read of the line does to the board.
#pragma once

#include <string_view>

#include "game/game.h"

namespace playerlink {

// Runs for every notification of the port, with the whole text of one read (empty after a
// send-complete notification).
void Comm1_OnComm(game::Game& game, std::string_view read);

}  // namespace playerlink

// SPDX-License-Identifier: GPL-3.0-or-later
// The shared program behind both builds: finds and opens the port, shows the window, runs the game.
#pragma once

#include <optional>
#include <string>

#include "game/form.h"

namespace app {

// Where the window first appears. A program on its own is centred on the screen; the launcher
// that opens both builds on one computer puts them side by side.
enum class Placement { Centred, LeftHalf, RightHalf };

// Runs one game to its end and returns the process's exit status: 0 after an end-of-game box
// or a closed window, non-zero when the port cannot be found or opened or the link is lost.
// Without a port path the first serial port of the machine is used. A shown name, when given,
// names the line in a lost link's box in place of the port (a launcher's network connection).
int run(int argc, char** argv, game::Variant variant, std::optional<std::string> portPath = {},
        Placement placement = Placement::Centred, std::optional<std::string> shownName = {});

}  // namespace app

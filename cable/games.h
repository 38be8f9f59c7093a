// SPDX-License-Identifier: GPL-3.0-or-later
// What both launchers do with their games: each game in a child process that goes when the
// launcher goes.
#pragma once

#include <sys/types.h>

#include <functional>

#include "cable/signals.h"

namespace cable {

// Forks a game: in the child, `closeInChild` lets go of the launcher's descriptors, then
// `play` runs and its result is the child's exit status. The child ends with the launcher
// however the launcher ends, SIGKILL included. Returns the child's pid, or -1.
pid_t startGame(Signals& signalPipe, const std::function<void()>& closeInChild, const std::function<int()>& play);

// Asks a game to end, stopped (SIGSTOP) or not: SIGTERM, then SIGCONT so that it can.
void stopGame(pid_t pid);

// The exit status for the launcher from a game's wait status: the game's own status when it
// exited, 1 when a signal ended it.
int statusOf(int waitStatus);

}  // namespace cable

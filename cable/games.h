// SPDX-License-Identifier: GPL-3.0-or-later
// What both launchers do with their games: each game in a child process that goes when the
// launcher goes, stopped and reaped as the launcher's signals say.
#pragma once

#include <sys/types.h>

#include <functional>
#include <vector>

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

// A launcher's games as its signals tell of them: the first stop signal (SIGINT, SIGTERM,
// SIGHUP) stops them all, once, and each game is reaped as it ends, the others playing on.
class Games {
public:
    // The games' pids from startGame, in the launcher's order; -1 for a game that could not
    // start. A game not reaped (or never started) counts as one that exited with 1.
    Games(Signals& signalPipe, std::vector<pid_t> pids);

    // Takes in every signal that has come, then reaps each game that has ended and tells
    // `ended` which one (its place in the launcher's order) and its wait status.
    void wake(const std::function<void(int game, int waitStatus)>& ended);
    // Some game is still to be reaped.
    bool running() const;
    // The first stop signal, 0 while none has come.
    int stoppedBy() const { return m_stoppedBy; }
    int waitStatus(int game) const { return m_games[game].waitStatus; }
    // Ends this process as the first stop signal would have, when one has come.
    void endIfStopped() const;

private:
    struct Game {
        pid_t pid;
        int waitStatus;
    };
    Signals& m_signals;
    std::vector<Game> m_games;
    int m_stoppedBy = 0;
};

}  // namespace cable

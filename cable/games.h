// SPDX-License-Identifier: GPL-3.0-or-later
// What both launchers do with their games: signalPipe turned into bytes on a pipe that their loops
// wait on, and each game in a child process that goes when the launcher goes.
#pragma once

#include <sys/types.h>

#include <functional>

namespace cable {

// SIGINT, SIGTERM, SIGHUP and SIGCHLD, each written as one byte to a pipe from the moment this
// is made: a loop that polls fd() learns of them without a race.
class Signals {
public:
    Signals();  // throws std::system_error when the pipe cannot be made
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    int fd() const { return m_read; }
    // The next signal that has come, 0 when none waits.
    int next();
    // Ends this process as the signal that stopped it would have, once its games are ended.
    [[noreturn]] static void endAs(int signo);

private:
    friend pid_t startGame(Signals&, const std::function<void()>&, const std::function<int()>&);
    int m_read = -1;
};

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

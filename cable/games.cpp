// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/games.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace cable {

pid_t startGame(Signals& signalPipe, const std::function<void()>& closeInChild, const std::function<int()>& play) {
    // Signals wait until the child is known, so that its SIGCHLD finds its pid recorded.
    const sigset_t previous = Signals::hold();
    const pid_t parent = ::getpid();
    // Output still buffered would be copied into the child, and both processes could then write
    // it.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) {
        if (pid < 0) std::perror("fork");
        Signals::release(previous);
        return pid;
    }
    // The game goes with the launcher, however the launcher ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A launcher that died before the prctl call would bring no death signal; the changed parent
    // pid gives it away.
    if (::getppid() != parent) ::_exit(1);
    signalPipe.leaveInChild();
    closeInChild();
    ::_exit(play());
}

void stopGame(pid_t pid) {
    // To kill(), 0 means the whole process group and -1 every process it may signal, so a game
    // never started or already reaped stops here.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
}

int statusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1; }

Games::Games(Signals& signalPipe, std::vector<pid_t> pids) : m_signals(signalPipe) {
    for (pid_t pid : pids) m_games.push_back({pid, W_EXITCODE(1, 0)});
}

void Games::wake(const std::function<void(int game, int waitStatus)>& ended) {
    while (const int signo = m_signals.next()) {
        if (signo != SIGCHLD && !m_stoppedBy) {
            m_stoppedBy = signo;
            for (const Game& game : m_games) stopGame(game.pid);
        }
    }
    // Pending SIGCHLDs merge, so one byte may stand for several ended games: each unreaped one is
    // asked, without waiting.
    for (std::size_t i = 0; i < m_games.size(); ++i) {
        Game& game = m_games[i];
        if (game.pid > 0 && ::waitpid(game.pid, &game.waitStatus, WNOHANG) == game.pid) {
            // Cleared before the callback, so that running() no longer counts this game there and
            // stopGame() cannot hit a reused pid.
            game.pid = -1;
            ended(static_cast<int>(i), game.waitStatus);
        }
    }
}

bool Games::running() const {
    for (const Game& game : m_games)
        if (game.pid > 0) return true;
    return false;
}

void Games::endIfStopped() const {
    if (m_stoppedBy) Signals::endAs(m_stoppedBy);
}

}  // namespace cable

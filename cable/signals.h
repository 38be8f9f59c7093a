// SPDX-License-Identifier: GPL-3.0-or-later
// The launchers' signals as bytes on a pipe that their loops wait on.
#pragma once

#include <signal.h>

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

    // Keeps these signals waiting until release(previous), as a fork wants while the parent
    // does not yet know its child's pid.
    static sigset_t hold();
    static void release(const sigset_t& previous);
    // In a forked child: the signals back to their defaults, none blocked, and the pipe let go.
    void leaveInChild();

private:
    int m_read = -1;
};

}  // namespace cable

// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of forked games share: the process's signal pipe, and waiting for a child
// within a bound.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

#include "cable/signals.h"

namespace cable {

inline Signals& signalPipe() {
    static Signals signals;  // its handlers are the process's: one for every test
    return signals;
}

// The child's wait status once it has ended within `within`; nothing while it has not.
inline std::optional<int> waitUpTo(pid_t pid, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    int status = 0;
    do {
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        ::usleep(5'000);
    } while (std::chrono::steady_clock::now() < until);
    return std::nullopt;
}

// The child's wait status once it has ended within 5 s; nothing when it has not, and then it
// is killed and reaped, so that no test leaves a child behind.
inline std::optional<int> endOf(pid_t pid) {
    const std::optional<int> status = waitUpTo(pid, std::chrono::seconds(5));
    if (!status) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    return status;
}

}  // namespace cable

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "cable/posix.h"

namespace cable {
namespace {

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD};
int g_wakeWrite = -1;

void onSignal(int signo) {
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
    errno = saved;
}

}  // namespace

Signals::Signals() {
    int wake[2];
    // Non-blocking at both ends: next() returns 0 on an empty pipe, and the handler cannot hang on
    // a full one.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe");
    m_read = wake[0];
    // Set before the handlers are installed, since a signal may come at once.
    g_wakeWrite = wake[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : kHandled) ::sigaction(signo, &action, nullptr);
}

int Signals::next() {
    unsigned char signo = 0;
    return ::read(m_read, &signo, 1) == 1 ? signo : 0;
}

void Signals::endAs(int signo) {
    ::signal(signo, SIG_DFL);
    ::raise(signo);
    // Reached only if raise() returns, as when the signal is blocked: SIGTERM, 15, then gives
    // status 143.
    std::_Exit(128 + signo);
}

sigset_t Signals::hold() {
    sigset_t held, previous;
    ::sigemptyset(&held);
    for (int signo : kHandled) ::sigaddset(&held, signo);
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    return previous;
}

void Signals::release(const sigset_t& previous) { ::sigprocmask(SIG_SETMASK, &previous, nullptr); }

void Signals::leaveInChild() {
    // Defaults come before unblocking: a signal held in the child since the fork then acts by
    // default instead of writing to the launcher's pipe.
    for (int signo : kHandled) ::signal(signo, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close(m_read);
    ::close(g_wakeWrite);
}

}  // namespace cable

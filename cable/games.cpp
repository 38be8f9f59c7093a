// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/games.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace cable {
namespace {

constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGCHLD};
int g_wakeWrite = -1;

void onSignal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
    errno = saved;
}

}  // namespace

Signals::Signals() {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    m_read = wake[0];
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
    std::_Exit(128 + signo);
}

pid_t startGame(Signals& signalPipe, const std::function<void()>& closeInChild, const std::function<int()>& play) {
    // Signals wait until the child is known, so that its SIGCHLD finds its pid recorded.
    sigset_t held, previous;
    ::sigemptyset(&held);
    for (int signo : kHandled) ::sigaddset(&held, signo);
    ::sigprocmask(SIG_BLOCK, &held, &previous);
    const pid_t parent = ::getpid();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) {
        if (pid < 0) std::perror("fork");
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        return pid;
    }
    // The game goes with the launcher, however the launcher ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);
    for (int signo : kHandled) ::signal(signo, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close(signalPipe.m_read);
    ::close(g_wakeWrite);
    closeInChild();
    ::_exit(play());
}

void stopGame(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::kill(pid, SIGCONT);
}

int statusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1; }

}  // namespace cable

// SPDX-License-Identifier: GPL-3.0-or-later
// Both builds on one computer, each in a process and a window of its own, joined by a paced
// virtual null-modem cable. Nothing of Qt starts before the fork.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "app.h"
#include "cable.h"
#include "command_line.h"

namespace {

constexpr commandline::Program kProgram{
    "duplinca-duo",
    "Abre Duplinca y Zelpo, el juego de memoria para dos jugadores, en este ordenador: cada uno en\n"
    "su ventana, unidos por un cable virtual. No hace falta puerto serie."};

int g_wakeWrite = -1;

void onSignal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
    errno = saved;
}

struct Child {
    game::Variant variant;
    app::Placement placement;
    pid_t pid = -1;
    int status = 0;
};

pid_t start(Child& child, cable::Cable& cable, int end, int argc, char** argv, pid_t parent) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // The game goes with the launcher, however the launcher ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::signal(signo, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close(g_wakeWrite);
    if (end == 1) commandline::leaveDisplayFailureToTheOther();
    const std::string path = cable.slavePath(end);
    cable.closeForChild();
    ::_exit(app::run(argc, argv, child.variant, path, child.placement));
}

}  // namespace

int main(int argc, char** argv) {
    // The games it starts inherit what this sets up, their windows' desktop entry among it.
    if (const auto status = commandline::begin(argc, argv, kProgram)) return *status;
    try {
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        g_wakeWrite = wake[1];

        cable::Cable cable;
        std::array<Child, 2> children{{{game::Variant::Duplinca, app::Placement::LeftHalf},
                                       {game::Variant::Zelpo, app::Placement::RightHalf}}};

        // Signals are held until the handlers are in place and both children exist.
        sigset_t held, previous;
        ::sigemptyset(&held);
        for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaddset(&held, signo);
        ::sigprocmask(SIG_BLOCK, &held, &previous);
        struct sigaction action {};
        action.sa_handler = onSignal;
        ::sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signo : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) ::sigaction(signo, &action, nullptr);

        const pid_t self = ::getpid();
        std::fflush(nullptr);
        for (int end = 0; end < 2; ++end) {
            children[end].pid = start(children[end], cable, end, argc, argv, self);
            if (children[end].pid < 0) {
                std::perror("duplinca-duo: fork");
                children[end].status = W_EXITCODE(1, 0);
            }
        }
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);

        int stoppedBy = 0;
        auto running = [&] { return children[0].pid > 0 || children[1].pid > 0; };
        auto wakeUp = [&] {
            unsigned char signo;
            while (::read(wake[0], &signo, 1) == 1) {
                if (signo != SIGCHLD && !stoppedBy) {
                    stoppedBy = signo;
                    for (const Child& child : children)
                        if (child.pid > 0) ::kill(child.pid, SIGTERM);
                }
            }
            for (int end = 0; end < 2; ++end) {
                Child& child = children[end];
                if (child.pid > 0 && ::waitpid(child.pid, &child.status, WNOHANG) == child.pid) {
                    child.pid = -1;
                    cable.unplug(end);
                }
            }
            return running();
        };
        if (running()) cable.run(wake[0], wakeUp);

        if (stoppedBy) {
            // Stopped from outside: end as that signal would have ended us.
            ::signal(stoppedBy, SIG_DFL);
            ::raise(stoppedBy);
            return 128 + stoppedBy;
        }
        for (const Child& child : children)
            if (!WIFEXITED(child.status) || WEXITSTATUS(child.status) != 0) return 1;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "duplinca-duo: no se pudo crear el cable virtual: %s\n", e.what());
        return 1;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// Both builds on one computer, each in a process and a window of its own, joined by a paced
// virtual null-modem cable. Nothing of Qt starts before the fork.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <exception>

#include "builds/app.h"
#include "builds/command_line.h"
#include "builds/display.h"
#include "cable/games.h"
#include "cable/pump.h"

namespace {

constexpr app::Program kProgram{
    "duplinca-duo",
    "Abre Duplinca y Zelpo, el juego de memoria para dos jugadores, en este ordenador: cada uno en\n"
    "su ventana, unidos por un cable virtual. No hace falta puerto serie."};

struct Child {
    game::Variant variant;
    app::Placement placement;
    pid_t pid = -1;
    int status = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // The games it starts inherit what this sets up, their windows' desktop entry among it.
    if (const auto status = app::begin(argc, argv, kProgram)) return *status;
    app::preferX11WherePlacing();
    try {
        cable::Signals signalPipe;
        std::array<cable::Pty, 2> ptys;
        cable::Pump pump(ptys[0].releaseMaster(), ptys[1].releaseMaster());
        std::array<Child, 2> children{{{game::Variant::Duplinca, app::Placement::LeftHalf},
                                       {game::Variant::Zelpo, app::Placement::RightHalf}}};

        for (int end = 0; end < 2; ++end) {
            Child& child = children[end];
            const std::string path = ptys[end].slavePath();
            auto closeInChild = [&] {
                pump.closeForChild();
                for (cable::Pty& pty : ptys) pty.close();
            };
            child.pid = cable::startGame(signalPipe, closeInChild, [&] {
                if (end == 1) app::leaveDisplayFailureToTheOther();
                return app::run(argc, argv, child.variant, path, child.placement);
            });
            if (child.pid < 0) child.status = W_EXITCODE(1, 0);
        }

        int stoppedBy = 0;
        auto running = [&] { return children[0].pid > 0 || children[1].pid > 0; };
        auto wakeUp = [&] {
            while (const int signo = signalPipe.next()) {
                if (signo != SIGCHLD && !stoppedBy) {
                    stoppedBy = signo;
                    for (const Child& child : children) cable::stopGame(child.pid);
                }
            }
            for (int end = 0; end < 2; ++end) {
                Child& child = children[end];
                if (child.pid > 0 && ::waitpid(child.pid, &child.status, WNOHANG) == child.pid) {
                    child.pid = -1;
                    pump.unplug(end);
                    // A game that died (killed, crashed) cannot tell the other; the cable can:
                    // unplugged, that game shows its lost link as a real pulled cable would.
                    if (WIFSIGNALED(child.status) && !stoppedBy) pump.hangUp(1 - end);
                }
            }
            return running();
        };
        if (running()) pump.run(signalPipe.fd(), wakeUp);

        if (stoppedBy) cable::Signals::endAs(stoppedBy);
        for (const Child& child : children)
            if (cable::statusOf(child.status) != 0) return 1;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "duplinca-duo: no se pudo crear el cable virtual: %s\n", e.what());
        return 1;
    }
}

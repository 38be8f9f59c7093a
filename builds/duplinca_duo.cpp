// SPDX-License-Identifier: GPL-3.0-or-later
// Both builds on one computer, each in a process and a window of its own, joined by a paced
// virtual null-modem cable. Nothing of Qt starts before the fork.
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "builds/app.h"
#include "builds/command_line.h"
#include "builds/display.h"
#include "cable/games.h"
#include "cable/pty.h"
#include "cable/pump.h"
#include "cable/signals.h"

namespace {

constexpr app::Program kProgram{
    "duplinca-duo",
    "Abre Duplinca y Zelpo, el juego de memoria para dos jugadores, en este ordenador: cada uno en\n"
    "su ventana, unidos por un cable virtual. No hace falta puerto serie."};

// The games in the cable's order: each plays on the pty of its end.
struct Seat {
    game::Variant variant;
    app::Placement placement;
};
constexpr std::array<Seat, 2> kSeats{{{game::Variant::Duplinca, app::Placement::LeftHalf},
                                      {game::Variant::Zelpo, app::Placement::RightHalf}}};

// Starts each game on its end's pty; -1 for one that could not start.
std::vector<pid_t> startGames(cable::Signals& signalPipe, std::array<cable::Pty, 2>& ptys, cable::Pump& pump,
                              int argc, char** argv) {
    std::vector<pid_t> pids;
    for (int end = 0; end < 2; ++end) {
        const std::string path = ptys[end].slavePath();
        auto closeInChild = [&] {
            pump.closeForChild();
            for (cable::Pty& pty : ptys) pty.close();
        };
        pids.push_back(cable::startGame(signalPipe, closeInChild, [&] {
            if (end == 1) app::leaveDisplayFailureToTheOther();
            return app::run(argc, argv, kSeats[end].variant, path, kSeats[end].placement);
        }));
    }
    return pids;
}

}  // namespace

int main(int argc, char** argv) {
    // The games it starts inherit what this sets up, their windows' desktop entry among it.
    if (const auto status = app::begin(argc, argv, kProgram)) return *status;
    app::preferX11WherePlacing();
    try {
        cable::Signals signalPipe;
        std::array<cable::Pty, 2> ptys;
        cable::Pump pump(ptys[0].releaseMaster(), ptys[1].releaseMaster());
        cable::Games games(signalPipe, startGames(signalPipe, ptys, pump, argc, argv));
        auto wakeUp = [&] {
            games.wake([&](int end, int waitStatus) {
                pump.unplug(end);
                // A game that died (killed, crashed) cannot tell the other; the cable can:
                // unplugged, that game shows its lost link as a real pulled cable would.
                if (WIFSIGNALED(waitStatus) && !games.stoppedBy()) pump.hangUp(1 - end);
            });
            return games.running();
        };
        if (games.running()) pump.run(signalPipe.fd(), wakeUp);

        games.endIfStopped();
        for (int end = 0; end < 2; ++end)
            if (cable::statusOf(games.waitStatus(end)) != 0) return 1;
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "duplinca-duo: no se pudo crear el cable virtual: %s\n", e.what());
        return 1;
    }
}

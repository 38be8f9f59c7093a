// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher: one build of the game on a pty, the pty pumped to a TCP connection to
// another machine as the cable would carry it. The game is forked before anything of Qt
// starts and waits until the connection is made; the launcher's dialog or its command line
// makes it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <system_error>
#include <vector>

#include "builds/app.h"
#include "builds/command_line.h"
#include "cable/games.h"
#include "cable/pump.h"
#include "network/options.h"
#include "network/session.h"

namespace {

const app::Program kProgram{
    "duplinca-red",
    "Duplinca en red: juega contra otro ordenador de la red, como si los uniera un cable serie.\n"
    "Sin opciones abre un diálogo para elegir la versión y crear una partida o unirse a una.\n"
    "Termina con el estado de la partida, o con 1 si no se llegó a jugar.",
    "[--create [--port PUERTO] [--address DIRECCIÓN] | --join ORDENADOR[:PUERTO]] [--zelpo]",
    [] {
        static const std::string options = network::optionsHelp();  // from the table the parser reads
        return options.c_str();
    }()};

// In the child: waits for the launcher to say which build to play, then plays it on the pty.
int waitThenPlay(int go, const std::string& port, int argc, char** argv) {
    unsigned char build = 0;
    ssize_t n;
    do n = ::read(go, &build, 1);
    while (n < 0 && errno == EINTR);
    ::close(go);
    if (n != 1) return 1;  // no peer: no game
    return app::run(argc, argv, build == 'Z' ? game::Variant::Zelpo : game::Variant::Duplinca, port);
}

}  // namespace

int main(int argc, char** argv) {
    // --help, --version and the display first; the game it starts inherits the rest.
    if (const auto status = app::begin(argc, argv, kProgram)) return *status;
    const network::Parsed parsed = network::parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "duplinca-red: %s\nPrueba «duplinca-red --help».\n", parsed.error.c_str());
        return 1;
    }
    const network::Options& options = *parsed.options;
    try {
        cable::Signals signalPipe;
        cable::Pty pty;
        int go[2];
        if (::pipe2(go, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        const std::string port = pty.slavePath();
        pid_t game = cable::startGame(
            signalPipe, [&] { pty.close(); ::close(go[1]); }, [&] { return waitThenPlay(go[0], port, argc, argv); });
        ::close(go[0]);
        if (game < 0) return 1;

        const network::Reached reached =
            options.mode == network::Mode::Dialog ? network::fromDialog(argc, argv, signalPipe, game, kProgram.name)
                                                  : network::fromTerminal(argc, argv, signalPipe, game, options);
        int status = W_EXITCODE(1, 0);
        int stoppedBy = reached.stoppedBy;
        if (!reached.connection || stoppedBy || reached.gameGone) {
            if (reached.connection) ::close(reached.connection->fd);
            ::close(go[1]);  // the waiting game ends without playing
            if (!reached.gameGone) {
                cable::stopGame(game);
                while (::waitpid(game, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            if (stoppedBy) cable::Signals::endAs(stoppedBy);
            return 1;
        }

        const unsigned char build = reached.variant == game::Variant::Zelpo ? 'Z' : 'D';
        [[maybe_unused]] const ssize_t n = ::write(go[1], &build, 1);
        ::close(go[1]);

        constexpr int kGame = 0, kPeer = 1;
        cable::Pump pump(pty.releaseMaster(), reached.connection->fd);
        auto wakeUp = [&] {
            while (const int signo = signalPipe.next()) {
                if (signo != SIGCHLD && !stoppedBy) {
                    stoppedBy = signo;
                    cable::stopGame(game);
                }
            }
            if (game > 0 && ::waitpid(game, &status, WNOHANG) == game) {
                // The game has ended: what it wrote last (a "Perdiste") goes, then the connection.
                game = -1;
                pump.unplug(kGame);
                pump.hangUp(kPeer);
            }
            // The connection is gone: the game sees the cable pulled once the peer's last
            // bytes have reached it.
            if (!pump.plugged(kPeer) && pump.plugged(kGame)) pump.hangUp(kGame);
            return game > 0 || pump.plugged(kPeer);
        };
        pump.run(signalPipe.fd(), wakeUp);
        if (stoppedBy) cable::Signals::endAs(stoppedBy);
        return cable::statusOf(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "duplinca-red: %s\n", e.what());
        return 1;
    }
}

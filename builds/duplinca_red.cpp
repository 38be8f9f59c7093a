// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher: one build of the game on a pty, the pty pumped to a TCP connection to
// another machine as the cable would carry it. The game is forked before anything of Qt
// starts and waits until the connection is made; the launcher's dialog or its command line
// makes it.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "builds/app.h"
#include "builds/command_line.h"
#include "cable/games.h"
#include "cable/held_game.h"
#include "cable/pty.h"
#include "cable/pump.h"
#include "cable/signals.h"
#include "network/launcher/command_line/options.h"
#include "network/launcher/session.h"

namespace {

const app::Program kProgram{
    "duplinca-red",
    "Duplinca en red: juega contra otro ordenador de la red, como si los uniera un cable serie.\n"
    "Sin --create ni --join abre un diálogo para elegir la versión y crear una partida o unirse\n"
    "a una (--stun y --turn le dan los servidores de su camino por ICE).\n"
    "Termina con el estado de la partida, o con 1 si no se llegó a jugar.",
    [] {
        static const std::string synopsis = network::launcher::optionsSynopsis();  // every option of the table
        return synopsis.c_str();
    }(),
    [] {
        static const std::string options = network::launcher::optionsHelp();  // from the table the parser reads
        return options.c_str();
    }()};

// The launcher's word to its held game: which build to play.
constexpr unsigned char wordFor(game::Variant variant) { return variant == game::Variant::Zelpo ? 'Z' : 'D'; }
constexpr game::Variant variantOf(unsigned char word) {
    return word == 'Z' ? game::Variant::Zelpo : game::Variant::Duplinca;
}

// No peer to play with, a stop, or the waiting game gone: the game ends without playing.
int giveUp(cable::HeldGame& game, const network::launcher::Reached& reached) {
    if (reached.connection) ::close(reached.connection->fd);
    if (reached.portMapper) reached.portMapper->stop();  // before a stop signal ends the launcher
    game.letGo();
    if (!reached.gameGone) {
        cable::stopGame(game.pid());
        while (::waitpid(game.pid(), nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (reached.stoppedBy) cable::Signals::endAs(reached.stoppedBy);
    return 1;
}

// The relay's ends: the game's pty, the connection.
constexpr int kGame = 0, kPeer = 1;

// The connection is gone: the game sees the cable pulled once the peer's last bytes have
// reached it. A peer that sent faster than a cable is no cable: said, and its cable pulled as
// soon as the game can see that, the game's port opened (the pty would vanish under a game
// still starting).
void peerGone(cable::Pump& pump, cable::Clock::time_point joined) {
    if (!pump.overran(kPeer)) {
        pump.hangUp(kGame);
        return;
    }
    constexpr std::chrono::seconds kGamePortOpen{5};
    std::fprintf(stderr, "duplinca-red: el otro ordenador envía más deprisa que un cable serie: se corta la conexión.\n");
    pump.hangUp(kGame, std::chrono::seconds(0), joined + kGamePortOpen);
}

// The game's pty joined to the peer until the game has ended and the peer has gone; the
// launcher's exit status. The router's mapping goes with the game, before a stop signal ends
// the launcher.
int relay(cable::Signals& signalPipe, cable::Pty& pty, pid_t game, int peer, network::router::PortMapper* mapper) {
    cable::Pump pump(pty.releaseMaster(), peer);
    cable::Games games(signalPipe, {game});
    const cable::Clock::time_point joined = cable::Clock::now();
    bool peerPlugged = true;
    auto wakeUp = [&] {
        games.wake([&](int, int) {
            // The game has ended: what it wrote last (a "Perdiste") goes, then the connection.
            pump.unplug(kGame);
            pump.hangUp(kPeer);
        });
        if (peerPlugged && !pump.plugged(kPeer)) {
            peerPlugged = false;
            if (pump.plugged(kGame)) peerGone(pump, joined);
        }
        return games.running() || pump.plugged(kPeer);
    };
    pump.run(signalPipe.fd(), wakeUp);
    if (mapper) mapper->stop();
    games.endIfStopped();
    return cable::statusOf(games.waitStatus(0));
}

}  // namespace

int main(int argc, char** argv) {
    // --help, --version and the display first; the game it starts inherits the rest.
    if (const auto status = app::begin(argc, argv, kProgram)) return *status;
    const network::launcher::Parsed parsed = network::launcher::parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "duplinca-red: %s\nPrueba «duplinca-red --help».\n", parsed.error.c_str());
        return 1;
    }
    const network::launcher::Options& options = *parsed.options;
    try {
        cable::Signals signalPipe;
        cable::Pty pty;
        const std::string port = pty.slavePath();
        // The line the launcher says with its word names the connection for the game's boxes.
        cable::HeldGame game(signalPipe, [&] { pty.close(); }, [&](unsigned char word, const std::string& line) {
            return app::run(argc, argv, variantOf(word), port, app::Placement::Centred, line);
        });
        if (game.pid() < 0) return 1;

        const network::launcher::Reached reached =
            options.mode == network::launcher::Mode::Dialog
                ? network::launcher::fromDialog(argc, argv, signalPipe, game.pid(), kProgram.name, options)
                : network::launcher::fromTerminal(argc, argv, signalPipe, game.pid(), options);
        if (!reached.connection || reached.stoppedBy || reached.gameGone) return giveUp(game, reached);
        game.say(wordFor(reached.variant), "conexión con " + reached.connection->peer.toStdString());
        return relay(signalPipe, pty, game.pid(), reached.connection->fd, reached.portMapper.get());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "duplinca-red: %s\n", e.what());
        return 1;
    }
}

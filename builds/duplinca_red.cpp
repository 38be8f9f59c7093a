// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher: one build of the game on a pty, the pty pumped to a TCP connection to
// another machine as the cable would carry it. The game is forked before anything of Qt
// starts and waits until the connection is made; the launcher's dialog or its command line
// makes it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "cable.h"
#include "command_line.h"
#include "dnssd.h"
#include "launch.h"
#include "network.h"
#include "red_dialog.h"
#include "red_options.h"
#include "window/frm_duplinca.h"

namespace {

constexpr commandline::Program kProgram{
    "duplinca-red",
    "Duplinca en red: juega contra otro ordenador de la red, como si los uniera un cable serie.\n"
    "Sin opciones abre un diálogo para elegir la versión y crear una partida o unirse a una.\n"
    "Termina con el estado de la partida, o con 1 si no se llegó a jugar.",
    "[--create [--port PUERTO] [--address DIRECCIÓN] | --join ORDENADOR[:PUERTO]] [--zelpo]",
    "      --create   espera a otro jugador y juega con el primero que se una\n"
    "      --port PUERTO\n"
    "                 el puerto TCP en el que espera (5600 si no se dice otro)\n"
    "      --address DIRECCIÓN\n"
    "                 espera solo en esa dirección de este ordenador (si no, en todas)\n"
    "      --join ORDENADOR[:PUERTO]\n"
    "                 se une a la partida que espera en ese ordenador (nombre o dirección;\n"
    "                 una dirección IPv6 con puerto va entre corchetes: [::1]:5600)\n"
    "      --zelpo    juega la versión Zelpo (si no, Duplinca)\n"};

void say(std::FILE* to, const QString& text) {
    std::fprintf(to, "%s\n", text.toLocal8Bit().constData());
    std::fflush(to);
}

// What the connection phase ends with: a peer to play with, or why not.
struct Reached {
    std::optional<red::Connection> connection;
    game::Variant variant = game::Variant::Duplinca;
    int stoppedBy = 0;  // a signal that stops the launcher
    bool gameGone = false;  // the waiting game was killed, and has been reaped
};

// The launcher's signalPipe inside Qt's event loop: a stop, or the waiting game gone, ends the
// connection phase.
class SignalWatch {
public:
    SignalWatch(launch::Signals& signalPipe, pid_t game, Reached& reached, const std::function<void()>& end)
        : m_notifier(signalPipe.fd(), QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [&signalPipe, game, &reached, end] {
            bool over = false;
            while (const int signo = signalPipe.next()) {
                if (signo != SIGCHLD) {
                    reached.stoppedBy = reached.stoppedBy ? reached.stoppedBy : signo;
                    over = true;
                } else if (::waitpid(game, nullptr, WNOHANG) == game) {
                    reached.gameGone = true;  // killed while it waited: no game can take place
                    over = true;
                }
            }
            if (over) end();
        });
    }

private:
    QSocketNotifier m_notifier;
};

Reached fromTerminal(int argc, char** argv, launch::Signals& signalPipe, pid_t game, const red::Options& o) {
    int qtArgc = argc > 0 ? 1 : 0;
    QCoreApplication application(qtArgc, argv);
    Reached reached;
    reached.variant = o.variant;
    SignalWatch watch(signalPipe, game, reached, [] { QCoreApplication::exit(1); });
    auto take = [&reached](const red::Connection& c) {
        reached.connection = c;
        QCoreApplication::exit(0);
    };
    red::Waiter waiter;
    red::Joiner joiner;
    dnssd::GameAnnouncer announcer;
    QObject::connect(&announcer, &dnssd::GameAnnouncer::failed, [](const QString& why) {
        say(stderr, QStringLiteral("duplinca-red: la partida no se anuncia en la red: ") + why);
    });
    if (o.mode == red::Mode::Create) {
        const QString address = QString::fromStdString(o.address);
        if (const QString why = waiter.listen(address, o.port); !why.isEmpty()) {
            say(stderr, QStringLiteral("duplinca-red: ") + why);
            return reached;
        }
        // Announced only when it waits on every address: one address is for a player who knows it.
        if (address.isEmpty())
            announcer.announce(app::buildName(o.variant), o.port);
        QObject::connect(&waiter, &red::Waiter::arrived, [&take, &announcer](const red::Connection& c) {
            announcer.withdraw();
            say(stdout, QStringLiteral("Se ha unido %1.").arg(c.peer));
            take(c);
        });
        const QStringList addresses = address.isEmpty() ? red::localAddresses() : QStringList{address};
        say(stdout, red::waitingText(o.port, addresses));
    } else {
        QObject::connect(&joiner, &red::Joiner::connected, [&take](const red::Connection& c) {
            say(stdout, QStringLiteral("Conectado con %1.").arg(c.peer));
            take(c);
        });
        QObject::connect(&joiner, &red::Joiner::failed, [](const QString& why) {
            say(stderr, QStringLiteral("duplinca-red: ") + why);
            QCoreApplication::exit(1);
        });
        joiner.connectTo(QString::fromStdString(o.host), o.port);
    }
    QCoreApplication::exec();
    return reached;
}

Reached fromDialog(int argc, char** argv, launch::Signals& signalPipe, pid_t game) {
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    app::nameApplication(kProgram.name);
    QApplication::setWindowIcon(window::programIcon());
    Reached reached;
    red::NetworkDialog dialog;
    SignalWatch watch(signalPipe, game, reached, [&dialog] { dialog.reject(); });
    if (dialog.exec() == QDialog::Accepted) {
        reached.connection = dialog.connection();
        reached.variant = dialog.variant();
    }
    return reached;
}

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
    if (const auto status = commandline::begin(argc, argv, kProgram)) return *status;
    const red::Parsed parsed = red::parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!parsed.options) {
        std::fprintf(stderr, "duplinca-red: %s\nPrueba «duplinca-red --help».\n", parsed.error.c_str());
        return 1;
    }
    const red::Options& options = *parsed.options;
    try {
        launch::Signals signalPipe;
        cable::Pty pty;
        int go[2];
        if (::pipe2(go, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
        const std::string port = pty.slavePath();
        pid_t game = launch::startGame(
            signalPipe, [&] { pty.close(); ::close(go[1]); }, [&] { return waitThenPlay(go[0], port, argc, argv); });
        ::close(go[0]);
        if (game < 0) return 1;

        const Reached reached = options.mode == red::Mode::Dialog ? fromDialog(argc, argv, signalPipe, game)
                                                                  : fromTerminal(argc, argv, signalPipe, game, options);
        int status = W_EXITCODE(1, 0);
        int stoppedBy = reached.stoppedBy;
        if (!reached.connection || stoppedBy || reached.gameGone) {
            if (reached.connection) ::close(reached.connection->fd);
            ::close(go[1]);  // the waiting game ends without playing
            if (!reached.gameGone) {
                launch::stopGame(game);
                while (::waitpid(game, nullptr, 0) < 0 && errno == EINTR) {
                }
            }
            if (stoppedBy) launch::Signals::endAs(stoppedBy);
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
                    launch::stopGame(game);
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
        if (stoppedBy) launch::Signals::endAs(stoppedBy);
        return launch::statusOf(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "duplinca-red: %s\n", e.what());
        return 1;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/session.h"

#include <sys/wait.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <functional>

#include "identity/application.h"
#include "identity/icon.h"
#include "network/discovery/announcer.h"
#include "network/launcher/dialog.h"
#include "network/launcher/ice_way/ice_way.h"
#include "network/launcher/texts/texts.h"
#include "look/look.h"
#include "network/peer/game_code.h"
#include "network/peer/waiter.h"

namespace network::launcher {

using discovery::GameAnnouncer;
using peer::Answer;
using peer::Connection;
using peer::Greeting;
using peer::Joiner;
using peer::Waiter;
using router::MappedPort;
using router::PortMapper;

namespace {

// The launcher's signalPipe inside Qt's event loop: a stop, or the waiting game gone, ends the
// connection phase.
class SignalWatch {
public:
    SignalWatch(cable::Signals& signalPipe, pid_t game, Reached& reached, const std::function<void()>& end)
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

using Take = std::function<void(const Connection&)>;

// Says the game's code, which every joiner must give from now on.
void askForCode(Waiter& waiter, const std::string& code) {
    waiter.setCode(code);
    identity::printLine(stdout, codeText(code));
}

// Once the internet may reach the game: a code drawn, unless it has one.
void askForCodeOnce(Waiter& waiter) {
    if (waiter.code().empty()) askForCode(waiter, peer::drawGameCode());
}

// Asks the router to forward the port to this machine, and says what it answered: the way in,
// then the code that the internet now needs.
void mapPort(PortMapper& mapper, Waiter& waiter, quint16 port, Through through) {
    QObject::connect(&mapper, &PortMapper::mapped, [&waiter](const MappedPort& m) {
        identity::printLine(stdout, terminalWayInText(m));
        askForCodeOnce(waiter);
    });
    QObject::connect(&mapper, &PortMapper::unavailable,
                     [port, through](const router::Unmapped& why) {
                         identity::printLine(stdout, noRouterText(why, port, through));
                     });
    mapper.start(port);
}

// Waits where the options say, and says so; false, with the reason said, when it cannot.
// `through` says whether the invitation carries a word for ICE beside the port.
bool waitForPeer(const Options& o, Waiter& waiter, GameAnnouncer& announcer, PortMapper& mapper, const Take& take,
                 Through through) {
    const QString address = QString::fromStdString(o.address);
    const bool everywhere = address.isEmpty();
    waiter.setGreeting(o.raw ? std::nullopt : std::optional(peer::ourGreeting(o.variant)));
    if (const auto why = waiter.listen(address, o.port)) {
        identity::printLine(stderr, QStringLiteral("duplinca-red: ") + listenFailureText(*why));
        return false;
    }
    QObject::connect(&waiter, &Waiter::turnedAway, [](peer::Refusal refusal, const QString& from, int count) {
        identity::printLine(stdout, turnedAwayText(refusal, from, count));
    });
    QObject::connect(&waiter, &Waiter::arrived, [take, &announcer](const Connection& c) {
        announcer.withdraw();
        peer::answer(c, Answer::Accept);  // from a terminal the first that greets is the peer
        identity::printLine(stdout, QStringLiteral("Se ha unido %1.").arg(describedPeer(c)));
        take(c);
    });
    const QStringList addresses = everywhere ? peer::localAddresses() : QStringList{address};
    identity::printLine(stdout, waitingText(o.port, addresses));
    // A code whenever the internet may reach the game: on an address of the internet's now, or
    // once the router forwards the port, and meanwhile for every peer that comes from there.
    if (!o.raw && !o.code.empty())
        askForCode(waiter, o.code);
    else if (!o.raw && peer::internetMayReach(addresses))
        askForCode(waiter, peer::drawGameCode());
    waiter.setCodeFromTheInternet(!o.raw && everywhere);
    // Announced only when it waits on every address: one address is for a player who knows it.
    if (everywhere) {
        announcer.announce(identity::buildName(o.variant), o.port);
        mapPort(mapper, waiter, o.port, through);  // on every address it may be joined from the internet too
    }
    return true;
}

// When TCP reaches nothing, another way to try (true: it is being tried), once.
using Fallback = std::function<bool()>;

void joinPeer(const Options& o, Joiner& joiner, const Take& take, const Fallback& otherWay) {
    Greeting ours = peer::ourGreeting(o.variant);
    ours.code = o.code;
    joiner.setGreeting(ours);
    joiner.setRaw(o.raw);
    QObject::connect(&joiner, &Joiner::waiting, [](const peer::JoinWait& what) {
        identity::printLine(stdout, joinWaitText(what, RawChoice::Option));
    });
    QObject::connect(&joiner, &Joiner::greeted, [](const Connection& c) {
        identity::printLine(stdout, QStringLiteral("Conectado con %1. Esperando a que el otro jugador acepte la partida...")
                                      .arg(describedPeer(c)));
    });
    QObject::connect(&joiner, &Joiner::connected, [take](const Connection& c) {
        identity::printLine(stdout, c.greeting ? QStringLiteral("El otro jugador ha aceptado la partida.")
                                             : QStringLiteral("Conectado con %1.").arg(c.peer));
        take(c);
    });
    const auto giveUp = [](const QString& why) {
        identity::printLine(stderr, QStringLiteral("duplinca-red: ") + why);
        QCoreApplication::exit(1);
    };
    QObject::connect(&joiner, &Joiner::failed, [giveUp, otherWay](const peer::JoinFailure& why) {
        const bool ours = why.why != peer::JoinFailure::Why::NotOurs;  // something else answered there
        if (!ours) return giveUp(notOursText(why, RawChoice::Option));
        if (!otherWay()) return giveUp(joinFailureText(why));
        identity::printLine(stdout, joinFailureText(why));
        identity::printLine(stdout, iceTriedText());
    });
    QObject::connect(&joiner, &Joiner::turnedDown, [giveUp](peer::Declined why) { giveUp(turnedDownText(why)); });
    joiner.connectTo(QString::fromStdString(o.host), o.port);
}

}  // namespace

Reached fromTerminal(int argc, char** argv, cable::Signals& signalPipe, pid_t game, const Options& o) {
    int qtArgc = argc > 0 ? 1 : 0;
    QCoreApplication application(qtArgc, argv);
    Reached reached;
    reached.variant = o.variant;
    SignalWatch watch(signalPipe, game, reached, [] { QCoreApplication::exit(1); });
    const Take take = [&reached](const Connection& c) {
        reached.connection = c;
        QCoreApplication::exit(0);
    };
    const IceSetup ice = iceServers(o);
    if (!ice.error.isEmpty()) {
        identity::printLine(stderr, QStringLiteral("duplinca-red: ") + ice.error);
        return reached;
    }
    Waiter waiter;
    Joiner joiner;
    GameAnnouncer announcer;
    logFailures(announcer);
    std::unique_ptr<TerminalIceWait> iceWait;
    std::unique_ptr<TerminalIceJoin> iceJoin;
    if (o.mode == Mode::Create) {
        reached.portMapper = std::make_shared<PortMapper>();
        const Through through = ice.servers ? Through::Ice : Through::PortOnly;
        if (!waitForPeer(o, waiter, announcer, *reached.portMapper, take, through)) return reached;
        if (ice.servers)
            iceWait = std::make_unique<TerminalIceWait>(o, *ice.servers, waiter, [&waiter] { askForCodeOnce(waiter); });
    } else {
        joinPeer(o, joiner, take, [&] {
            if (!ice.servers || iceJoin) return false;
            iceJoin = std::make_unique<TerminalIceJoin>(*ice::readOffer(o.ice, ice::Side::Waiting).offer,
                                                        *ice.servers, joiner);
            return true;
        });
    }
    QCoreApplication::exec();
    return reached;
}

Reached fromDialog(int argc, char** argv, cable::Signals& signalPipe, pid_t game, const char* program,
                   const Options& o) {
    Reached reached;
    const IceSetup ice = iceServers(o);
    if (!ice.error.isEmpty()) {
        identity::printLine(stderr, QStringLiteral("duplinca-red: ") + ice.error);
        return reached;
    }
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    look::useOwnLook();  // the game's, whole, whatever the desktop's theme
    identity::nameApplication(program);
    QApplication::setWindowIcon(identity::programIcon());
    NetworkDialog dialog(ice.servers);
    SignalWatch watch(signalPipe, game, reached, [&dialog] { dialog.reject(); });
    if (dialog.exec() == QDialog::Accepted) {
        reached.connection = dialog.connection();
        reached.variant = dialog.variant();
        reached.portMapper = dialog.takePortMapper();
    }
    return reached;
}

}  // namespace network::launcher

// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/texts/texts.h"

#include <cstdio>

#include "identity/application.h"
#include "network/launcher/command_line/options.h"
#include "network/peer/game_code.h"

namespace network::launcher {

// A peer without a greeting has only its address to show. Otherwise build and version follow in
// brackets: "ana", "red" and "1.2" give "ana (red 1.2)", with the notice for an older launcher
// inside the same brackets. All four values go in with one arg call, so a percent sign in one is
// not taken for a placeholder.
QString describedPeer(const peer::Connection& c) {
    if (!c.greeting) return c.peer;
    // The fields are letters, digits and a few signs only: no markup, no control characters.
    return QStringLiteral("%1 (%2 %3%4)")
        .arg(c.peer, QString::fromStdString(c.greeting->build), QString::fromStdString(c.greeting->version),
             c.greeting->older ? QStringLiteral(", un duplinca-red anterior que debe actualizarse") : QString());
}

// With no addresses, the brackets say that this computer has none on the network instead of
// staying empty. A code adds a second line; waitForPeer passes none here and prints codeText on
// its own, since the code may be drawn later.
QString waitingText(quint16 port, const QStringList& addresses, const std::string& code) {
    const QString waiting = QStringLiteral("Esperando a otro jugador en el puerto TCP %1 (%2)...")
                                .arg(port)
                                .arg(addresses.isEmpty() ? QStringLiteral("este ordenador no tiene dirección en la red")
                                                         : addresses.join(QStringLiteral(", ")));
    return code.empty() ? waiting : waiting + QLatin1Char('\n') + codeText(code);
}

QString codeText(const std::string& code) {
    return QStringLiteral("Quien se una ha de dar el código de la partida, %1.")
        .arg(QString::fromStdString(peer::shownCode(code)));
}

// The hyphen of the example is not counted: K7QM and X4RP make the eight.
QString badCodeText() { return QStringLiteral("El código de la partida son ocho letras y cifras, como K7QM-X4RP."); }

namespace {

// A count of 1 names the one connection. Any other count speaks of that many more, beyond those
// already told, and names only the last, so a burst of connections can be told in one line.
QString strangersText(const QString& peer, int count) {
    if (count == 1)
        return QStringLiteral("Se ha cerrado una conexión de %1 que no era de otro duplinca-red; se sigue esperando.")
            .arg(peer);
    // The order of the arg calls matters: each fills the lowest placeholder left, so the count
    // takes %1 and the peer %2.
    return QStringLiteral("Se han cerrado %1 conexiones más que no eran de otro duplinca-red (la última, de %2); "
                          "se sigue esperando.")
        .arg(count)
        .arg(peer);
}

QString wrongCodeText(const QString& peer, int count) {
    if (count == 1)
        return QStringLiteral("Se ha rechazado a %1: no ha dado el código de la partida; se sigue esperando.").arg(peer);
    return QStringLiteral("Se han rechazado %1 conexiones más que no han dado el código de la partida (la última, "
                          "de %2); se sigue esperando.")
        .arg(count)
        .arg(peer);
}

// Worded as a request to try again, not as a rejection, to match what the joiner reads for
// Declined::Full in turnedDownText.
QString fullText(const QString& peer, int count) {
    if (count == 1)
        return QStringLiteral("Se ha pedido a %1 que vuelva a intentarlo: hay demasiadas conexiones a la vez; se sigue "
                              "esperando.")
            .arg(peer);
    return QStringLiteral("Se ha pedido a %1 conexiones más que vuelvan a intentarlo, por haber demasiadas a la vez (la "
                          "última, de %2); se sigue esperando.")
        .arg(count)
        .arg(peer);
}

// Launchers that play without a greeting: an older one takes a game whose greeting is slow to
// come for a bridge, and plays raw.
QString olderText(const QString& peer, int count) {
    // Shared by both wordings, so that one peer and several are explained alike.
    const QString who = QStringLiteral("un duplinca-red anterior, que debe actualizarse, o uno unido con --raw");
    if (count == 1)
        return QStringLiteral("Se ha cerrado una conexión de %1 que jugaba sin saludo: %2; se sigue esperando.").arg(peer, who);
    return QStringLiteral("Se han cerrado %1 conexiones más que jugaban sin saludo (la última, de %2): %3; se sigue "
                          "esperando.")
        .arg(count)
        .arg(peer, who);
}

}  // namespace

// There is no default on purpose of the switch's shape: each refusal is named, so a compiler that
// warns of unhandled values points here when one is added. The last case leaves the switch for the
// final return, which gives every path a text.
QString turnedAwayText(peer::Refusal refusal, const QString& from, int count) {
    switch (refusal) {
    case peer::Refusal::Stranger:
        return strangersText(from, count);
    case peer::Refusal::WrongCode:
        return wrongCodeText(from, count);
    case peer::Refusal::Full:
        return fullText(from, count);
    case peer::Refusal::Older:
        break;
    }
    return olderText(from, count);
}

// Gives only the sentence: waitForPeer puts the program's name before it and prints it on stderr.
// The system's own detail is used just for the reasons without a sentence of their own.
QString listenFailureText(const peer::ListenFailure& f) {
    using Why = peer::ListenFailure::Why;
    switch (f.why) {
    case Why::NotAnAddress:
        return QStringLiteral("«%1» no es una dirección IPv4 ni IPv6.").arg(f.address);
    case Why::PortInUse:
        return QStringLiteral("El puerto %1 ya está en uso en este ordenador (¿hay otra partida esperando?).").arg(f.port);
    case Why::NoPermission:
        return QStringLiteral("No hay permiso para usar el puerto %1 (los puertos por debajo de 1024 son del sistema).")
            .arg(f.port);
    case Why::AddressNotHere:
        return QStringLiteral("La dirección %1 no es de este ordenador.").arg(f.address);
    case Why::Other:
        break;
    }
    // The detail goes in last, so that a percent sign in it is not taken for a placeholder by a
    // later arg.
    return QStringLiteral("No se puede esperar en el puerto %1: %2.").arg(f.port).arg(f.detail);
}

// One sentence for each way a connection can fail. joinPeer prints it on stderr before leaving, or
// on stdout when ICE is tried next, so it must read well in both places and not say that all is
// over.
QString joinFailureText(const peer::JoinFailure& f) {
    using Why = peer::JoinFailure::Why;
    const QString where = QStringLiteral("%1 (puerto %2)").arg(f.host).arg(f.port);
    switch (f.why) {
    case Why::NoAnswerInTime:
        // The seconds come from the constant, so the text follows if the time limit changes. Only
        // this reason tells a time; NoAnswer below has none to tell.
        return QStringLiteral("%1 no contesta: se esperó %2 s.").arg(f.host).arg(peer::kConnectTimeout.count());
    case Why::Refused:
        // A refusal says only that nothing listens there: a game may wait behind a router.
        return QStringLiteral("%1: nada contestó en esa dirección y puerto. Si la partida espera detrás de un router "
                              "que no reenvía el puerto, el otro jugador ha de abrirlo a mano hacia su ordenador, o "
                              "podéis jugar por IPv6.")
            .arg(where);
    case Why::NoSuchHost:
        return QStringLiteral("No se encuentra ningún ordenador llamado «%1».").arg(f.host);
    case Why::NoRoute:
        return QStringLiteral("No hay ruta hasta %1: la red no llega a ese ordenador.").arg(where);
    case Why::NoAnswer:
        return QStringLiteral("%1 no contesta.").arg(where);
    case Why::Other:
        // Both values in one call: the detail cannot land in something that looks like a
        // placeholder inside the host.
        return QStringLiteral("No se pudo conectar con %1: %2.").arg(where, f.detail);
    case Why::NoDescriptors:
        return QStringLiteral("No se pudo conectar con %1: no quedan descriptores libres.").arg(f.host);
    case Why::ClosedEarly:
        return QStringLiteral("%1 (puerto %2) cerró la conexión sin empezar la partida.").arg(f.host).arg(f.port);
    // Something answered, but not as a game. joinPeer tries no other way for this reason and
    // prints it through notOursText, which adds the advice about bridges.
    case Why::NotOurs:
        break;
    }
    return QStringLiteral("%1 (puerto %2) no contestó como una partida de duplinca-red.").arg(f.host).arg(f.port);
}

// The other side's answer, which joinPeer treats as final: it prints this and exits with 1,
// without trying ICE. CodeWanted asks the player to get a code, while CodeRefused says that the
// one given does not match.
QString turnedDownText(peer::Declined why) {
    switch (why) {
    case peer::Declined::NotAccepted:
        return QStringLiteral("El otro jugador no ha aceptado la partida.");
    case peer::Declined::Cancelled:
        return QStringLiteral("El otro jugador ha cancelado la partida.");
    case peer::Declined::CodeRefused:
        return QStringLiteral("El código de la partida no es el que espera el otro jugador.");
    case peer::Declined::CodeWanted:
        return QStringLiteral("La partida pide un código: pídeselo al otro jugador y escríbelo.");
    case peer::Declined::Full:
        return QStringLiteral("La partida está atendiendo ahora a demasiadas conexiones: inténtalo de nuevo dentro de "
                              "un momento.");
    case peer::Declined::Playing:
        break;
    }
    return QStringLiteral("Esa partida ya se está jugando con otro jugador.");
}

namespace {

// The same advice in the terms of the place where it is read: the --raw option on the command
// line, the «Sin saludo» box in the dialog.
QString rawHint(RawChoice how) {
    return how == RawChoice::Option
               ? QStringLiteral("Si es un puente a un puerto serie (ser2net, socat), únete con --raw.")
               : QStringLiteral("Si es un puente a un puerto serie (ser2net, socat), marca «Sin saludo».");
}

}  // namespace

// Progress, not failure: joinPeer prints these on stdout while the joiner goes on.
QString joinWaitText(const peer::JoinWait& w, RawChoice how) {
    switch (w.what) {
    case peer::JoinWait::What::Greeting:
        return QStringLiteral("Conectado con %1: esperando a que la partida responda...").arg(w.peer);
    case peer::JoinWait::What::StillNoGreeting:
        // The only wait that carries the hint, because a bridge to a serial port sends no
        // greeting, however long one waits.
        return QStringLiteral("%1 aún no ha respondido como una partida de duplinca-red; se sigue esperando. %2")
            .arg(w.peer, rawHint(how));
    case peer::JoinWait::What::Again:
        break;
    }
    // The total comes from the joiner's constant, so with an attempt of 2 the text reads "intento
    // 2 de" whatever that limit is.
    return QStringLiteral("%1 cerró la conexión sin contestar; se vuelve a intentar (intento %2 de %3)...")
        .arg(w.peer)
        .arg(w.attempt)
        .arg(peer::kJoinAttempts);
}

// Meant for a failure whose reason is NotOurs, the one case in which joinPeer calls it; after
// another reason's sentence the hint about bridges would mislead.
QString notOursText(const peer::JoinFailure& failure, RawChoice how) {
    return joinFailureText(failure) + QLatin1Char(' ') + rawHint(how);
}

QString joinerLeftText(const peer::Connection& c) {
    return QStringLiteral("%1 se ha ido antes de empezar la partida; se sigue esperando.").arg(describedPeer(c));
}

// Begins with "Pero" because it goes on from a way in that has just been given; it does not stand
// alone.
QString notTheInternetText(quint16 port) {
    return QStringLiteral("Pero esa dirección no es de internet (hay otro router delante, o el proveedor comparte una "
                          "dirección entre sus clientes): puede que desde internet no se llegue a esta partida. Abre el "
                          "puerto TCP %1 en el router de fuera hacia este, o jugad por IPv6.")
        .arg(port);
}

// With port 5600 and UPnP the line ends in ":5600 (el router lo abrió por UPnP)." When the outside
// address is not one of the internet's, a second line warns of it.
QString terminalWayInText(const router::MappedPort& m) {
    const QString way = QStringLiteral("Desde internet: %1:%2 (el router lo abrió por %3).")
                            .arg(m.outside.toString())
                            .arg(m.port)
                            .arg(m.how);
    if (m.internetAddress) return way;
    // The warning takes the mapped port, not the game's local one: what the outer router forwards
    // has to arrive at the port this router opened.
    return way + QStringLiteral("\n") + notTheInternetText(m.port);
}

namespace {

// Each text is a fragment, in lower case and without a full stop, because unmappedText joins
// several with semicolons and noRouterText sets them after a colon.
QString troubleText(const router::Trouble& trouble) {
    using Why = router::Trouble::Why;
    switch (trouble.why) {
    case Why::NoGateway:
        return QStringLiteral("no hay puerta de enlace (ningún router en la red de este ordenador)");
    case Why::UpnpSilent:
        return QStringLiteral("ningún router respondió por UPnP");
    case Why::UpnpNotConnected:
        return QStringLiteral("ningún router conectado respondió por UPnP");
    case Why::UpnpNoLocalAddress:
        return QStringLiteral("el router UPnP no dio la dirección de este ordenador");
    case Why::UpnpNoOutsideAddress:
        // An empty detail means that there is no address to show; otherwise the text quotes the
        // one the router gave and that is of no use.
        if (!trouble.detail.isEmpty())
            return QStringLiteral("el router UPnP dio una dirección de fuera que no sirve (%1)").arg(trouble.detail);
        return QStringLiteral("el router UPnP no dio su dirección de fuera");
    case Why::UpnpTooSlow:
        return QStringLiteral("el router UPnP no contestó a tiempo");
    case Why::UpnpRefused:
        return QStringLiteral("el router UPnP no abrió el puerto (%1)").arg(trouble.detail);
    case Why::NatPmpSilent:
        return QStringLiteral("ningún router respondió por NAT-PMP");
    case Why::NatPmpNoOutsideAddress:
        return QStringLiteral("el router NAT-PMP dio una dirección de fuera que no sirve (%1)").arg(trouble.detail);
    case Why::NatPmpRefused:
        break;
    }
    return QStringLiteral("el router no abrió el puerto por NAT-PMP");
}

}  // namespace

// Keeps the order of the troubles: UpnpSilent then NatPmpSilent gives "ningún router respondió por
// UPnP; ningún router respondió por NAT-PMP".
QString unmappedText(const router::Unmapped& why) {
    QStringList reasons;
    for (const router::Trouble& trouble : why.troubles) reasons << troubleText(trouble);
    return reasons.join(QStringLiteral("; "));
}

// Tells a mapping that was open and was lost from one that was never opened, then the reasons,
// then what is left to do: open the port by hand, IPv6 and, if the invitation has a word for it,
// ICE.
QString noRouterText(const router::Unmapped& why, quint16 port, Through through) {
    const QString what = why.lost ? QStringLiteral("El router ya no reenvía el puerto y no lo abre de nuevo")
                                  : QStringLiteral("Ningún router abrió el puerto");
    const QString ice = through == Through::Ice ? QStringLiteral(", o por ICE, con la palabra que lleva la invitación")
                                                : QString();
    // The placeholders are filled in order: the first call takes %1 and %2, the port %3 and the
    // ICE part %4. That last call is needed even when the part is empty, or "%4" would be left in
    // the text.
    return QStringLiteral("%1: %2. Desde internet solo se llega a esta partida si se abre a mano el puerto TCP %3 en el "
                          "router hacia este ordenador, o por IPv6%4.")
        .arg(what, unmappedText(why))
        .arg(port)
        .arg(ice);
}

// The heading has a line of its own, and below it comes the same explanation that the terminal
// prints.
QString pageNoWayInText(const router::Unmapped& why, quint16 port, Through through) {
    // With a word for ICE the internet may still reach the game, only not through the port.
    const QString heading = through == Through::Ice ? QStringLiteral("Desde internet: no se llega por el puerto.\n")
                                                    : QStringLiteral("Desde internet: no se llega a esta partida.\n");
    return heading + noRouterText(why, port, through);
}

namespace {

QString serverText(const ice::Server& s) {
    return QString::fromStdString(withPort(s.host, s.port));
}

QString serverList(const std::vector<ice::Server>& servers) {
    QStringList names;
    for (const ice::Server& s : servers) names << serverText(s);
    return names.join(QStringLiteral(", "));
}

}  // namespace

// Two separate checks, so the result has no line, one or two; an empty text means that there is
// nothing to warn of. For example, with STUN silent but a TURN address obtained, only the first
// line appears.
QString gatheredText(const ice::Gathered& g, const ice::Servers& servers) {
    QStringList lines;
    // Without STUN servers in the options nobody was asked, so the lack of an answer is not
    // reported.
    if (!g.stunAnswered && !servers.stun.empty())
        lines << QStringLiteral("Ningún servidor STUN ha contestado (%1): por ICE solo se llegará desde esta misma "
                                "red.").arg(serverList(servers.stun));
    // The relay is optional: it is tested before its server is read, and a game without one gets
    // no warning.
    if (servers.turn && !g.relayed)
        lines << QStringLiteral("El relé TURN %1 no ha dado dirección: ¿el usuario o la contraseña?")
                     .arg(serverText(servers.turn->server));
    return lines.join(QLatin1Char('\n'));
}

QString turnPasswordMissingText() {
    return QStringLiteral("--turn necesita la contraseña del relé en DUPLINCA_RED_TURN_PASSWORD, o un archivo con "
                          "ella en DUPLINCA_RED_TURN_PASSWORD_FILE.");
}

// The line to type is appended, not passed through arg, so it reaches the player exactly as it
// came, percent signs included.
QString iceLineText(const std::string& joinLine) {
    return QStringLiteral("Si el puerto no llega hasta aquí, que escriba: ") + QString::fromStdString(joinLine);
}

// The counterpart of iceLineText for when the invitation itself carries the word, so there is no
// command to show.
QString iceInvitationText() {
    return QStringLiteral("Si el puerto no llega hasta aquí, la invitación lleva también la palabra ICE de esta "
                          "partida, para buscar camino a través de los routers.");
}

// The prefix lets the player recognise which line of the message to paste; only the place to paste
// it changes between terminal and dialog.
QString pasteAnswerText(Place where) {
    const QString answer = QStringLiteral("Cuando te envíe su respuesta (una línea que empieza por «ice1,»), ");
    return answer + (where == Place::Terminal ? QStringLiteral("pégala aquí y pulsa Intro.")
                                              : QStringLiteral("pégala en «Respuesta del otro jugador» y pulsa Intro."));
}

QString searchingPathText() { return QStringLiteral("Buscando camino hasta el otro ordenador por ICE..."); }

QString alreadySearchingText() { return QStringLiteral("Ya se busca camino con una respuesta; esta se deja."); }

// joinPeer prints it right after the reason why TCP failed, to show that the launcher is still
// trying.
QString iceTriedText() { return QStringLiteral("Se busca camino a través de los routers (ICE)."); }

// In the terminal it ends in a colon, so the answer has to be printed next; in the dialog it
// points to the button that copies it.
QString sendAnswerText(Place where) {
    const QString send = QStringLiteral("Envía esta respuesta al otro jugador, para que la pegue en su partida");
    return send + (where == Place::Terminal ? QStringLiteral(":") : QStringLiteral(" («Copiar respuesta» la copia)."));
}

// The answer goes on a line of its own, where it can be checked or copied by hand without the
// words around it.
QString answerCopiedText(const QString& answer) {
    return QStringLiteral("Respuesta copiada: pégala en un mensaje al otro jugador.\n") + answer;
}

// Tells the order that joinPeer keeps: TCP first, and ICE only once that has failed.
QString iceTakenText() {
    return QStringLiteral("La invitación lleva la palabra ICE de la partida: si por TCP no se llega, se buscará "
                          "camino a través de los routers.");
}

// A word that cannot be used does not stop the joining, which goes on by TCP alone. The reason is
// asked for the waiting side because the word in an invitation comes from there, the same side
// with which fromTerminal reads it.
QString iceRefusedText(ice::Refusal refusal) {
    return QStringLiteral("La palabra ICE de la invitación no sirve (solo se probará por TCP). %1")
        .arg(QString::fromStdString(ice::refusalText(refusal, ice::Side::Waiting)));
}

// The reason must be a whole sentence, since another follows it after a space. The side decides
// the next step: the waiting one gets a new invitation, the joining one may try again.
QString noPathText(const QString& why, ice::Side side) {
    return why + (side == ice::Side::Waiting ? QStringLiteral(" Se prepara una invitación nueva.")
                                             : QStringLiteral(" Puedes volver a intentarlo."));
}

// Without a final full stop, as logFailures prints it after a prefix of its own. Some reasons add
// the detail after a colon, others need none, and Said is the detail alone, already worded.
QString discoveryText(const discovery::Trouble& trouble) {
    using Why = discovery::Trouble::Why;
    switch (trouble.why) {
    case Why::NoSystemBus:
        return QStringLiteral("No hay bus de sistema: ") + trouble.detail;
    case Why::NoAnswer:
        return QStringLiteral("Avahi no responde: ") + trouble.detail;
    case Why::Stopped:
        return QStringLiteral("Avahi se ha detenido");
    case Why::Failed:
        return QStringLiteral("Avahi ha fallado");
    case Why::TooOld:
        return QStringLiteral("Avahi es anterior a 0.8");
    case Why::NoSignals:
        return QStringLiteral("No se pueden recibir las señales de Avahi");
    case Why::NoFreeName:
        return QStringLiteral("Ningún nombre libre para la partida");
    case Why::BrowserFailed:
        return QStringLiteral("Avahi: ") + trouble.detail;
    case Why::Said:
        break;
    }
    return trouble.detail;
}

// Failing to announce only prints a line: the game goes on waiting, and can still be joined by its
// address. fromTerminal calls this before the announcing starts, so that an early failure is not
// missed.
void logFailures(discovery::GameAnnouncer& announcer) {
    // The announcer is also the connection's context, and the lambda captures nothing, so nothing
    // here can outlive what it uses.
    QObject::connect(&announcer, &discovery::GameAnnouncer::failed, &announcer, [](const discovery::Trouble& why) {
        identity::printLine(stderr, QStringLiteral("duplinca-red: la partida no se anuncia en la red: ") + discoveryText(why));
    });
}

}  // namespace network::launcher

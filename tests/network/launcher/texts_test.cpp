// SPDX-License-Identifier: GPL-3.0-or-later
// What the launcher's player reads of what the rooms below report: the peer connection's turned
// away, failures and refusals, the router's way in, each worded from the value reported.
#include "network/launcher/texts/texts.h"

#include <gtest/gtest.h>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace network::launcher {
namespace {

// The greeting holds the version before the name, and the text turns them round: 1.00 and Zelpo
// give Zelpo 1.00. With no greeting the address stands alone, without empty parentheses.
TEST(PeerText, NamesTheAddressAndWhatItGreetedWith) {
    EXPECT_EQ(describedPeer(peer::Connection{-1, "127.0.0.1", peer::Greeting{"1.00", "Zelpo"}}), "127.0.0.1 (Zelpo 1.00)");
    EXPECT_EQ(describedPeer(peer::Connection{-1, "::1", std::nullopt}), "::1");
    // The true at the end of the greeting marks an older program; the advice to update joins the
    // name and version inside the same parentheses.
    EXPECT_EQ(describedPeer(peer::Connection{-1, "127.0.0.1", peer::Greeting{"1.00", "Zelpo", "", true}}),
              "127.0.0.1 (Zelpo 1.00, un duplinca-red anterior que debe actualizarse)");
}

TEST(WaitingText, NamesThePortAndWhereToJoin) {
    EXPECT_EQ(waitingText(5600, {"192.168.1.20", "fd00::20"}),
              "Esperando a otro jugador en el puerto TCP 5600 (192.168.1.20, fd00::20)...");
    // An empty list of addresses is said in words, so that the player does not see a pair of empty
    // parentheses.
    EXPECT_EQ(waitingText(6001, {}),
              "Esperando a otro jugador en el puerto TCP 6001 (este ordenador no tiene dirección en la red)...");
}

// The first turned away is told of alone, those after it counted; every one says the waiting goes on.
TEST(TurnedAwayText, TellsTheFirstAndCountsTheRest) {
    // The number picks the wording: 1 gives the sentence about a single address, and more than 1
    // gives the count, with the address becoming that of the last one. The count is printed as
    // passed, 3 as 3, with nothing taken off for the one already told.
    EXPECT_EQ(turnedAwayText(peer::Refusal::Stranger, "127.0.0.1", 1),
              "Se ha cerrado una conexión de 127.0.0.1 que no era de otro duplinca-red; se sigue esperando.");
    EXPECT_EQ(turnedAwayText(peer::Refusal::Stranger, "127.0.0.1", 3),
              "Se han cerrado 3 conexiones más que no eran de otro duplinca-red (la última, de 127.0.0.1); se sigue "
              "esperando.");
    EXPECT_EQ(turnedAwayText(peer::Refusal::WrongCode, "127.0.0.1", 1),
              "Se ha rechazado a 127.0.0.1: no ha dado el código de la partida; se sigue esperando.");
    EXPECT_EQ(turnedAwayText(peer::Refusal::WrongCode, "::1", 2),
              "Se han rechazado 2 conexiones más que no han dado el código de la partida (la última, de ::1); se sigue "
              "esperando.");
    // Full is worded as a request to try again and not as a rejection, because the reason is the
    // load of the moment and nothing the caller did.
    EXPECT_EQ(turnedAwayText(peer::Refusal::Full, "127.0.0.7", 1),
              "Se ha pedido a 127.0.0.7 que vuelva a intentarlo: hay demasiadas conexiones a la vez; se sigue esperando.");
    EXPECT_EQ(turnedAwayText(peer::Refusal::Full, "127.0.0.7", 3),
              "Se ha pedido a 3 conexiones más que vuelvan a intentarlo, por haber demasiadas a la vez (la última, de "
              "127.0.0.7); se sigue esperando.");
    // A connection that plays without greeting may be an older program or one joined with --raw,
    // so the text offers both explanations and does not choose.
    EXPECT_EQ(turnedAwayText(peer::Refusal::Older, "127.0.0.1", 1),
              "Se ha cerrado una conexión de 127.0.0.1 que jugaba sin saludo: un duplinca-red anterior, que debe "
              "actualizarse, o uno unido con --raw; se sigue esperando.");
    EXPECT_EQ(turnedAwayText(peer::Refusal::Older, "::1", 4),
              "Se han cerrado 4 conexiones más que jugaban sin saludo (la última, de ::1): un duplinca-red anterior, "
              "que debe actualizarse, o uno unido con --raw; se sigue esperando.");
}

// The sentence about the code is made in one place: waitingText adds it after a line break when it
// is given a code, and the earlier waits without one end at the dots.
TEST(CodeText, ShowsTheCodeInItsGroupsUnderTheWait) {
    EXPECT_EQ(codeText("K7QMX4RP"), "Quien se una ha de dar el código de la partida, K7QM-X4RP.");
    EXPECT_EQ(waitingText(5600, {"2001:db8::7"}, "K7QMX4RP"),
              "Esperando a otro jugador en el puerto TCP 5600 (2001:db8::7)...\n"
              "Quien se una ha de dar el código de la partida, K7QM-X4RP.");
}

// Each reason uses just the fields that help the player: the text typed when it is no address, the
// port when it is taken, and the address when it belongs to another machine.
TEST(ListenFailureText, SaysWhyItCannotWait) {
    using Why = peer::ListenFailure::Why;
    EXPECT_EQ(listenFailureText({Why::NotAnAddress, "mesa-2", 5600, {}}), "«mesa-2» no es una dirección IPv4 ni IPv6.");
    EXPECT_EQ(listenFailureText({Why::PortInUse, "127.0.0.1", 5601, {}}),
              "El puerto 5601 ya está en uso en este ordenador (¿hay otra partida esperando?).");
    EXPECT_EQ(listenFailureText({Why::AddressNotHere, "192.0.2.1", 5600, {}}), "La dirección 192.0.2.1 no es de este ordenador.");
}

TEST(JoinText, SaysWhyNotAndWhatTheOtherSideDecided) {
    // This reason carries advice as well, since silence at the address often means a router in
    // between: open the port by hand, or play over IPv6.
    EXPECT_EQ(joinFailureText({peer::JoinFailure::Why::Refused, "::1", 5600, {}}),
              "::1 (puerto 5600): nada contestó en esa dirección y puerto. Si la partida espera detrás de un router "
              "que no reenvía el puerto, el otro jugador ha de abrirlo a mano hacia su ordenador, o podéis jugar por "
              "IPv6.");
    using D = peer::Declined;
    // The list's type is spelled out because a loop over bare nested braces could not deduce the
    // pairs.
    for (const auto& [why, said] : std::initializer_list<std::pair<D, QString>>{
             {D::NotAccepted, "El otro jugador no ha aceptado la partida."},
             {D::Cancelled, "El otro jugador ha cancelado la partida."},
             {D::CodeRefused, "El código de la partida no es el que espera el otro jugador."},
             {D::CodeWanted, "La partida pide un código: pídeselo al otro jugador y escríbelo."},
             {D::Full, "La partida está atendiendo ahora a demasiadas conexiones: inténtalo de nuevo dentro de un momento."},
             {D::Playing, "Esa partida ya se está jugando con otro jugador."}})
        EXPECT_EQ(turnedDownText(why), said) << int(why);
    // The choice passed last decides how the player is told to ask for a raw game; Option names
    // the --raw switch of the command line.
    EXPECT_EQ(notOursText({peer::JoinFailure::Why::NotOurs, "mesa", 5600, {}}, RawChoice::Option),
              "mesa (puerto 5600) no contestó como una partida de duplinca-red. Si es un puente a un puerto serie "
              "(ser2net, socat), únete con --raw.");
}

// What a joiner waits for, in the terminal's words and the page's.
TEST(JoinText, SaysWhatItWaitsFor) {
    using W = peer::JoinWait::What;
    EXPECT_EQ(joinWaitText({W::Greeting, "::1", 1}, RawChoice::Option), "Conectado con ::1: esperando a que la partida responda...");
    EXPECT_EQ(joinWaitText({W::StillNoGreeting, "::1", 1}, RawChoice::Option),
              "::1 aún no ha respondido como una partida de duplinca-red; se sigue esperando. Si es un puente a un puerto "
              "serie (ser2net, socat), únete con --raw.");
    // The same wait as above, for the page: just the ending is checked, since there the advice has
    // to name the check box and not the switch.
    EXPECT_TRUE(joinWaitText({W::StillNoGreeting, "::1", 1}, RawChoice::CheckBox).endsWith("marca «Sin saludo»."));
    // The attempt under way, 2, comes from the value reported; the total of 3 is the text's own,
    // so it has to keep up with the number of tries really made.
    EXPECT_EQ(joinWaitText({W::Again, "::1", 2}, RawChoice::Option),
              "::1 cerró la conexión sin contestar; se vuelve a intentar (intento 2 de 3)...");
    // The joiner is named as describedPeer names it, with its greeting in parentheses.
    EXPECT_EQ(joinerLeftText(peer::Connection{-1, "::1", peer::Greeting{"1.00", "Zelpo"}}),
              "::1 (Zelpo 1.00) se ha ido antes de empezar la partida; se sigue esperando.");
}

TEST(WayIn, NamesTheAddressAndSaysWhatToDoWhenItIsNoInternetAddress) {
    // The flag is true at first, so the first text is the short one, with no advice after it.
    router::MappedPort m{QHostAddress(QStringLiteral("81.2.69.160")), 5600, true, QStringLiteral("UPnP")};
    EXPECT_EQ(terminalWayInText(m), QStringLiteral("Desde internet: 81.2.69.160:5600 (el router lo abrió por UPnP)."));
    m.outside = QHostAddress(QStringLiteral("100.64.1.2"));
    m.internetAddress = false;
    const QString said = terminalWayInText(m);
    // The address is still shown, though it is no use from outside. The advice after it is checked
    // by two key phrases, which leaves its wording free.
    EXPECT_TRUE(said.startsWith(QStringLiteral("Desde internet: 100.64.1.2:5600"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("router de fuera")) && said.contains(QStringLiteral("IPv6")))
        << said.toStdString();
}

TEST(NoRouterText, GivesEachWayOfAskingsReason) {
    using Why = router::Trouble::Why;
    EXPECT_TRUE(noRouterText({{{Why::NoGateway}}}, 5600, Through::PortOnly).contains(QStringLiteral("puerta de enlace")));
    // Reasons follow the order of the list, separated by semicolons, and a router's own detail,
    // here Conflict, goes in parentheses. The advice after them repeats the port passed in, the
    // one to be opened by hand.
    EXPECT_EQ(noRouterText({{{Why::UpnpRefused, "Conflict"}, {Why::NatPmpSilent}}}, 5600, Through::PortOnly),
              "Ningún router abrió el puerto: el router UPnP no abrió el puerto (Conflict); ningún router respondió por "
              "NAT-PMP. Desde internet solo se llega a esta partida si se abre a mano el puerto TCP 5600 en el router "
              "hacia este ordenador, o por IPv6.");
    // A router that gave no address of a host outside, one too slow, and a mapping lost.
    const router::Unmapped lost{{{Why::UpnpNoOutsideAddress, "127.0.0.5"}, {Why::NatPmpNoOutsideAddress, "127.0.0.1"}}, true};
    // The true closing lost changes the opening from a port never opened to one no longer
    // forwarded. Through::Ice adds one more way at the end, the word in the invitation, which the
    // PortOnly text above does not offer.
    EXPECT_EQ(noRouterText(lost, 5601, Through::Ice),
              "El router ya no reenvía el puerto y no lo abre de nuevo: el router UPnP dio una dirección de fuera que "
              "no sirve (127.0.0.5); el router NAT-PMP dio una dirección de fuera que no sirve (127.0.0.1). Desde "
              "internet solo se llega a esta partida si se abre a mano el puerto TCP 5601 en el router hacia este "
              "ordenador, o por IPv6, o por ICE, con la palabra que lleva la invitación.");
    // These are the bare reasons, with no opening, advice or final stop, so that other sentences
    // can be built around them.
    EXPECT_EQ(unmappedText({{{Why::UpnpTooSlow}, {Why::NatPmpSilent}}}),
              "el router UPnP no contestó a tiempo; ningún router respondió por NAT-PMP");
    // Where ICE may still reach the game, only the port is said not to.
    EXPECT_EQ(pageNoWayInText(lost, 5601, Through::Ice),
              "Desde internet: no se llega por el puerto.\n" + noRouterText(lost, 5601, Through::Ice));
    // With the same mapping and port as above, PortOnly changes the headline to say that the game
    // itself cannot be reached. The rest is noRouterText word for word, so the page and the
    // terminal cannot drift apart.
    EXPECT_EQ(pageNoWayInText(lost, 5601, Through::PortOnly),
              "Desde internet: no se llega a esta partida.\n" + noRouterText(lost, 5601, Through::PortOnly));
}

// Once gathering is done: a STUN server given that did not answer, and a relay that gave no
// address, are said; a STUN server never given (the tests' loopback) is not.
TEST(IceText, SaysWhenNoStunServerAnsweredAndWhenTheRelayGaveNothing) {
    // Two STUN servers and a relay are asked, and the result starts empty, so both complaints are
    // due.
    ice::Servers servers{{{"198.51.100.3", 3478}, {"2001:db8::3", 3479}}, ice::Relay{{"198.51.100.4", 3478}, "ana", "x"}, {}};
    ice::Gathered g;
    // Servers are listed with their ports, the IPv6 one in brackets, and the complaint about the
    // relay goes on a line of its own.
    EXPECT_EQ(gatheredText(g, servers),
              "Ningún servidor STUN ha contestado (198.51.100.3:3478, [2001:db8::3]:3479): por ICE solo se llegará "
              "desde esta misma red.\nEl relé TURN 198.51.100.4:3478 no ha dado dirección: ¿el usuario o la contraseña?");
    // One answer out of the two servers is enough to drop the STUN complaint, and an address from
    // the relay drops the other. With both set, nothing is left to say.
    g.stunAnswered = servers.stun[0];
    g.relayed = true;
    EXPECT_TRUE(gatheredText(g, servers).isEmpty());
    // Nothing was gathered here either, but nothing was asked, so the text stays empty.
    EXPECT_TRUE(gatheredText(ice::Gathered{}, ice::Servers{{}, std::nullopt, "127.0.0.1"}).isEmpty());
}

// Where the terminal and the dialog say the same thing they say it in the same words, each
// pointing to where its player pastes or copies.
TEST(IceText, TheTerminalAndTheDialogSayTheSame) {
    // The shared openings are checked for both places; what follows them differs, as the lines
    // after the loop show for pasting an answer.
    for (const Place where : {Place::Terminal, Place::Dialog}) {
        EXPECT_TRUE(pasteAnswerText(where).startsWith("Cuando te envíe su respuesta (una línea que empieza por «ice1,»), "));
        EXPECT_TRUE(sendAnswerText(where).startsWith("Envía esta respuesta al otro jugador, para que la pegue en su partida"));
    }
    EXPECT_EQ(pasteAnswerText(Place::Terminal),
              "Cuando te envíe su respuesta (una línea que empieza por «ice1,»), pégala aquí y pulsa Intro.");
    EXPECT_TRUE(pasteAnswerText(Place::Dialog).endsWith("pégala en «Respuesta del otro jugador» y pulsa Intro."));
    // The reason is worded for the side whose word was expected. An invitation should carry the
    // waiting side's, hence Side::Waiting, where the tests of pasted answers use Side::Joining.
    // The opening adds that TCP will still be tried.
    EXPECT_EQ(iceRefusedText(ice::Refusal::OtherSide),
              "La palabra ICE de la invitación no sirve (solo se probará por TCP). " +
                  QString::fromStdString(ice::refusalText(ice::Refusal::OtherSide, ice::Side::Waiting)));
}

}  // namespace
}  // namespace network::launcher

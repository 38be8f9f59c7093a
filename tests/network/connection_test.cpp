// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting for one peer and joining one, on the loopback: the peer comes as a connected socket
// set up for the cable, a waiter takes one peer only, and what goes wrong is said as it is.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

#include "loopback.h"
#include "network/connection.h"

namespace network {
namespace {

// Runs Waiter and Joiner over loopback sockets and examines the descriptors they hand on. Both
// report through signals, so a test connects its handlers first, starts the operation, and then
// lets eventually() wait until a handler has stored a Connection or a reason in a local optional.
// From there the descriptor is used with plain system calls, and the test closes it. Failing to
// start waiting is different: listen() returns the reason at once as text.
int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

// The byte the other end wrote to `fd`, or nothing within the wait.
std::optional<char> byteFrom(int fd) {
    // The poll bounds the wait, so a byte that never comes fails the test instead of hanging it in
    // read. A closed connection also wakes the poll, but then read returns 0 and the result is
    // empty.
    pollfd one{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&one, 1, kWaitMs) != 1 || ::read(fd, &byte, 1) != 1) return std::nullopt;
    return byte;
}

// What the cable needs of a socket: it notices a dead peer, and a byte goes when written.
void expectReadyForTheCable(int fd) {
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    // Linux takes TCP_KEEPIDLE in whole seconds and TCP_USER_TIMEOUT in milliseconds. With a dead
    // peer time of 12 s the division gives 2 s of silence before the first probe, and the timeout
    // would be 12000.
    const int seconds = static_cast<int>(deadPeerTime().count());
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), seconds / 5);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), seconds * 1000);
}

// The name becomes part of the test's name, so it must be unique in its list and hold only letters
// and digits.
struct WaitCase {
    const char* name;
    const char* listenOn;  // empty: every address
    const char* connectTo;
    const char* peer;  // as the player reads it
};
// GoogleTest finds this by the argument's type; without it a failing case would be printed as the
// raw bytes of its pointers.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitOnLoopback : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitOnLoopback, TakesOnePeerAndStopsListening) {
    const WaitCase& c = GetParam();
    if (!*c.listenOn && !inPrivateNetwork()) GTEST_SKIP() << "every address only in a network of the test's own";
    const quint16 port = freePort(c.connectTo);
    ASSERT_NE(port, 0) << "no " << c.connectTo << " here";
    Waiter waiter;
    std::optional<Connection> arrived;
    // Listening is checked inside the handler because the order matters: the port must be closed
    // by the time the signal is sent, not merely soon after. The Connection is copied out for the
    // steps that follow.
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& connection) {
        EXPECT_FALSE(waiter.listening()) << "closed before the peer is handed on";
        arrived = connection;
    });
    // An empty text means success; anything else is the reason it cannot wait. The peer below can
    // connect only after this.
    ASSERT_EQ(waiter.listen(c.listenOn, port), QString());
    EXPECT_TRUE(waiter.listening());

    Peer first(c.connectTo, port);
    ASSERT_TRUE(eventually([&] { return arrived.has_value(); }));
    EXPECT_EQ(arrived->peer, QString(c.peer));
    expectReadyForTheCable(arrived->fd);
    first.socket.write("D");
    // A QTcpSocket buffers what is written until its event loop runs. byteFrom blocks in poll
    // without running one, so the byte has to be pushed out here.
    first.socket.flush();
    EXPECT_EQ(byteFrom(arrived->fd), 'D') << "the descriptor is the peer's connection";

    Peer second(c.connectTo, port);
    EXPECT_TRUE(second.refused()) << "a second peer finds nobody waiting";
    // Closing the listening socket must leave the accepted connection alone.
    EXPECT_TRUE(first.socket.state() == QAbstractSocket::ConnectedState);
    ::close(arrived->fd);
    // The connection ends only when its last descriptor is closed, so this also shows that no
    // duplicate was left open elsewhere.
    EXPECT_TRUE(first.closed());
}

INSTANTIATE_TEST_SUITE_P(Waiter, WaitOnLoopback, ::testing::Values(
    WaitCase{"Ipv4", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
    WaitCase{"Ipv6", "::1", "::1", "::1"},
    // On every address an IPv4 peer comes mapped into IPv6, and is shown as IPv4.
    WaitCase{"EveryAddressIpv4Peer", "", "127.0.0.1", "127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// One Waiter is used for all three failures, so a failed attempt must not keep it from giving the
// right reason for the next, nor leave it listening.
TEST(Waiter, SaysWhyItCannotWait) {
    Waiter waiter;
    EXPECT_EQ(waiter.listen("mesa-2", 5600), "«mesa-2» no es una dirección IPv4 ni IPv6.");
    QTcpServer other;
    // Port 0 lets the system pick a free port. The server stays in scope so that the port is still
    // taken when the Waiter asks for it.
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = other.serverPort();
    EXPECT_EQ(waiter.listen("127.0.0.1", taken),
              QString("El puerto %1 ya está en uso en este ordenador (¿hay otra partida esperando?).").arg(taken));
    // A documentation address no machine has.
    EXPECT_EQ(waiter.listen("192.0.2.1", freePort("127.0.0.1")), "La dirección 192.0.2.1 no es de este ordenador.");
    EXPECT_FALSE(waiter.listening());
}

TEST(Joiner, ReachesAWaitingGame) {
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    ASSERT_EQ(waiter.listen("127.0.0.1", port), QString());
    std::optional<Connection> arrived, joined;
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& c) { arrived = c; });
    Joiner joiner;
    QObject::connect(&joiner, &Joiner::connected, [&](const Connection& c) { joined = c; });
    QObject::connect(&joiner, &Joiner::failed, [](const QString& why) { ADD_FAILURE() << why.toStdString(); });
    joiner.connectTo("127.0.0.1", port);
    EXPECT_TRUE(joiner.connecting());

    // Either end may report first, so both are awaited before anything is read from them.
    ASSERT_TRUE(eventually([&] { return arrived && joined; }));
    EXPECT_FALSE(joiner.connecting());
    EXPECT_EQ(joined->peer, "127.0.0.1");
    expectReadyForTheCable(joined->fd);
    // Qt's socket went, the connection stays: a byte each way.
    ASSERT_EQ(::write(joined->fd, "Z", 1), 1);
    EXPECT_EQ(byteFrom(arrived->fd), 'Z');
    ASSERT_EQ(::write(arrived->fd, "D", 1), 1);
    EXPECT_EQ(byteFrom(joined->fd), 'D');
    ::close(joined->fd);
    ::close(arrived->fd);
}

class RefusedJoin : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedJoin, SaysNoGameWaitsThere) {
    const QString host = GetParam();
    const quint16 port = freePort(host);
    ASSERT_NE(port, 0) << "no " << GetParam() << " here";
    Joiner joiner;
    std::optional<QString> why;
    QObject::connect(&joiner, &Joiner::failed, [&](const QString& text) { why = text; });
    QObject::connect(&joiner, &Joiner::connected, [](const Connection&) { ADD_FAILURE() << "connected"; });
    joiner.connectTo(host, port);
    // The failure must come later, from the event loop; otherwise a caller would get the signal
    // before its own call had returned.
    EXPECT_FALSE(why) << "said from inside connectTo()";
    ASSERT_TRUE(eventually([&] { return why.has_value(); }));
    EXPECT_EQ(*why, QString("%1 (puerto %2) rechazó la conexión: allí no espera ninguna partida.").arg(host).arg(port));
    EXPECT_FALSE(joiner.connecting());
}

// The names go by position: the first value is Ipv4 and any other Ipv6, so a third value would
// need a name of its own.
INSTANTIATE_TEST_SUITE_P(Joiner, RefusedJoin, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Ipv4" : "Ipv6"); });

// With no addresses the parentheses carry a sentence instead of standing empty.
TEST(WaitingText, NamesThePortAndWhereToJoin) {
    EXPECT_EQ(waitingText(5600, {"192.168.1.20", "fd00::20"}),
              "Esperando a otro jugador en el puerto TCP 5600 (192.168.1.20, fd00::20)...");
    EXPECT_EQ(waitingText(6001, {}),
              "Esperando a otro jugador en el puerto TCP 6001 (este ordenador no tiene dirección en la red)...");
}

}  // namespace
}  // namespace network

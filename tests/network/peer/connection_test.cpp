// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting for one peer and joining one, on the loopback: the peer comes as a connected socket
// set up for the cable once it has greeted, a waiter takes one peer only and turns strangers
// away, a joiner plays raw with a bridge, and what goes wrong is said as it is.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <optional>
#include <vector>

#include <QProcess>

#include "loopback.h"
#include "network/peer/admission.h"
#include "network/peer/connection.h"
#include "network/peer/greeting.h"
#include "network/peer/waiter.h"

namespace network::peer {
namespace {

int intOption(int fd, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    return ::getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
}

// The byte the other end wrote to `fd`, or nothing within the wait.
std::optional<char> byteFrom(int fd) {
    pollfd one{fd, POLLIN, 0};
    char byte = 0;
    if (::poll(&one, 1, kWaitMs) != 1 || ::read(fd, &byte, 1) != 1) return std::nullopt;
    return byte;
}

// What the cable needs of a socket: it notices a dead peer, and a byte goes when written.
void expectReadyForTheCable(int fd) {
    EXPECT_EQ(intOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_NODELAY), 1);
    const int seconds = static_cast<int>(deadPeerTime().count());
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), seconds / 5);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), seconds * 1000);
}

// One turnedAway() said.
struct TurnedAway {
    Refusal refusal;
    QString peer;
    int count;
    bool operator==(const TurnedAway&) const = default;
};

struct WaitCase {
    const char* name;
    const char* listenOn;  // empty: every address
    const char* connectTo;
    const char* peer;  // as the player reads it
    bool raw = false;  // the waiter takes the first connection as it comes
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitOnLoopback : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitOnLoopback, TakesOnePeerAndStopsListening) {
    const WaitCase& c = GetParam();
    if (!*c.listenOn && !inPrivateNetwork()) GTEST_SKIP() << "every address only in a network of the test's own";
    const quint16 port = freePort(c.connectTo);
    ASSERT_NE(port, 0) << "no " << c.connectTo << " here";
    Waiter waiter;
    if (c.raw) waiter.setGreeting(std::nullopt);
    std::optional<Connection> arrived;
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& connection) {
        EXPECT_FALSE(waiter.listening()) << "closed before the peer is handed on";
        arrived = connection;
    });
    ASSERT_FALSE(waiter.listen(c.listenOn, port));
    EXPECT_TRUE(waiter.listening());

    Peer first(c.connectTo, port);
    if (c.raw) {
        ASSERT_TRUE(eventually([&] { return arrived.has_value(); }));
        EXPECT_EQ(arrived->greeting, std::nullopt);
        first.socket.write("D");
    } else {
        // The cable's first byte in the greeting's own write: it is the cable's, not the greeting's.
        ASSERT_TRUE(first.greets("D"));
        EXPECT_EQ(first.heardGreeting, "duplinca-red/1 1.00 Duplinca\n");
        ASSERT_TRUE(eventually([&] { return arrived.has_value(); }));
        EXPECT_EQ(arrived->greeting, (Greeting{"1.00", "Zelpo"}));
    }
    first.socket.flush();
    EXPECT_EQ(arrived->peer, QString(c.peer));
    expectReadyForTheCable(arrived->fd);
    EXPECT_EQ(byteFrom(arrived->fd), 'D') << "the descriptor is the peer's connection";
    EXPECT_EQ(first.socket.bytesAvailable(), 0) << "a raw peer hears nothing but the cable";

    Peer second(c.connectTo, port);
    EXPECT_TRUE(second.refused()) << "a second peer finds nobody waiting";
    EXPECT_TRUE(first.socket.state() == QAbstractSocket::ConnectedState);
    ::close(arrived->fd);
    EXPECT_TRUE(first.closed());
}

INSTANTIATE_TEST_SUITE_P(Waiter, WaitOnLoopback, ::testing::Values(
    WaitCase{"Ipv4", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
    WaitCase{"Ipv6", "::1", "::1", "::1"},
    // On every address an IPv4 peer comes mapped into IPv6, and is shown as IPv4.
    WaitCase{"EveryAddressIpv4Peer", "", "127.0.0.1", "127.0.0.1"},
    WaitCase{"RawIpv4", "127.0.0.1", "127.0.0.1", "127.0.0.1", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Strangers of every kind, at once: each is closed, said (the first at once, the rest together
// later), and the waiting goes on until a launcher greets.
TEST(Waiter, TurnsStrangersAwayAndWaitsOnForAPeerThatGreets) {
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    std::vector<TurnedAway> said;
    std::optional<Connection> arrived;
    QObject::connect(&waiter, &Waiter::turnedAway,
                     [&](Refusal refusal, const QString& peer, int count) { said.push_back({refusal, peer, count}); });
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& c) { arrived = c; });
    ASSERT_FALSE(waiter.listen("127.0.0.1", port));
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<Peer>> strangers;
    for (const QByteArray& says : {QByteArray(), QByteArray("Perdiste"), QByteArray(64 * 1024, '\xA5'),
                                   QByteArray("duplinca-red/2 1.00 Duplinca\n"), QByteArray("duplinca-red/1 1.0")}) {
        // Each from an address of its own: one address holds only a few slots.
        const QString from = QStringLiteral("127.0.0.%1").arg(10 + strangers.size());
        strangers.push_back(std::make_unique<Peer>("127.0.0.1", port, from));
        ASSERT_TRUE(strangers.back()->connected());
        strangers.back()->socket.write(says);
        if (says.endsWith("1.0")) strangers.back()->socket.disconnectFromHost();  // half a greeting, then gone
    }
    for (auto& stranger : strangers) EXPECT_TRUE(stranger->closed());
    // The silent one had its few seconds.
    EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(kGreetingTime).count() - 100);
    EXPECT_TRUE(waiter.listening());
    // The first said at once, the rest together at most once in five seconds (the silent one,
    // closed after its own five, may come in a word of its own): every one counted.
    const auto counted = [&] {
        int n = 0;
        for (const TurnedAway& told : said) n += told.count;
        return n;
    };
    ASSERT_TRUE(eventually([&] { return counted() == 5; })) << said.size();
    EXPECT_EQ(said[0].refusal, Refusal::Stranger);
    EXPECT_EQ(said[0].count, 1);
    EXPECT_LE(said.size(), 3u);
    for (const TurnedAway& told : said)
        EXPECT_TRUE(told.refusal == Refusal::Stranger && told.peer.startsWith("127.0.0.1")) << told.peer.toStdString();
    EXPECT_FALSE(arrived);

    Peer player("127.0.0.1", port);
    ASSERT_TRUE(player.greets());
    ASSERT_TRUE(eventually([&] { return arrived.has_value(); }));
    ::close(arrived->fd);
}

// One address holds a few slots: its next connection is greeted, told to try again and closed
// at once, while another address is heard; the peer taken, the others are told to try again.
TEST(Waiter, HearsEachAddressInAFewSlotsAndTellsTheRestToTryAgain) {
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    std::vector<TurnedAway> said;
    std::optional<Connection> arrived;
    QObject::connect(&waiter, &Waiter::turnedAway,
                     [&](Refusal refusal, const QString& peer, int count) { said.push_back({refusal, peer, count}); });
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& c) { arrived = c; });
    ASSERT_FALSE(waiter.listen("127.0.0.1", port));
    std::vector<std::unique_ptr<Peer>> silent;
    for (int i = 0; i < Admission::kPerAddress; ++i) {
        silent.push_back(std::make_unique<Peer>("127.0.0.1", port, "127.0.0.7"));
        ASSERT_TRUE(silent.back()->connected());
        ASSERT_TRUE(eventually([&] { return silent.back()->socket.canReadLine(); })) << "not greeted";
    }
    Peer oneTooMany("127.0.0.1", port, "127.0.0.7");
    ASSERT_TRUE(oneTooMany.closed());
    EXPECT_EQ(oneTooMany.socket.readAll(), "duplinca-red/1 1.00 Duplinca\nlleno\n");
    ASSERT_TRUE(eventually([&] { return !said.empty(); }));
    EXPECT_EQ(said[0], (TurnedAway{Refusal::Full, "127.0.0.7", 1}));

    Peer another("127.0.0.1", port, "127.0.0.8");
    ASSERT_TRUE(another.greets());
    ASSERT_TRUE(eventually([&] { return arrived.has_value(); }));
    EXPECT_EQ(arrived->peer, "127.0.0.8");
    ::close(arrived->fd);
    for (auto& peer : silent) {
        EXPECT_TRUE(peer->closed()) << "the game taken lets the others go";
        EXPECT_TRUE(peer->socket.readAll().endsWith("\nlleno\n")) << "told to try again";
    }
}

// While a game waiting on every address has no code yet (its router has not answered), a peer
// the internet may reach is told a code is asked; one of this machine's network plays.
TEST(Waiter, AsksAPeerFromTheInternetForACodeBeforeTheGameHasOne) {
    if (!inPrivateNetwork()) GTEST_SKIP() << "an internet address of its own only in a network of the test's own";
    ASSERT_EQ(QProcess::execute("ip", {"addr", "add", "203.0.113.5/32", "dev", "lo"}), 0);
    qputenv("DUPLINCA_RED_TEST_INTERNET", "1");  // the documentation ranges count as the internet
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    waiter.setCodeFromTheInternet(true);
    std::optional<Connection> arrived;
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& c) { arrived = c; });
    ASSERT_FALSE(waiter.listen("127.0.0.1", port));
    Peer outside("127.0.0.1", port, "203.0.113.5");
    ASSERT_TRUE(outside.greets());
    EXPECT_EQ(outside.next(7), "codigo\n");
    EXPECT_TRUE(outside.closed());
    Peer home("127.0.0.1", port, "127.0.0.2");
    ASSERT_TRUE(home.greets());
    ASSERT_TRUE(eventually([&] { return arrived.has_value(); }));
    EXPECT_EQ(arrived->peer, "127.0.0.2");
    ::close(arrived->fd);
    qunsetenv("DUPLINCA_RED_TEST_INTERNET");
}

TEST(Waiter, SaysWhyItCannotWait) {
    using Why = ListenFailure::Why;
    Waiter waiter;
    EXPECT_EQ(waiter.listen("mesa-2", 5600), (ListenFailure{Why::NotAnAddress, "mesa-2", 5600, {}}));
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::LocalHost, 0));
    const quint16 taken = other.serverPort();
    EXPECT_EQ(waiter.listen("127.0.0.1", taken), (ListenFailure{Why::PortInUse, "127.0.0.1", taken, {}}));
    // A documentation address no machine has.
    const quint16 free = freePort("127.0.0.1");
    EXPECT_EQ(waiter.listen("192.0.2.1", free), (ListenFailure{Why::AddressNotHere, "192.0.2.1", free, {}}));
    EXPECT_FALSE(waiter.listening());
}

// A waiter and a joiner of ours, on the loopback, greeting each other.
struct Greeted {
    Greeted() {
        QObject::connect(&waiter, &Waiter::arrived, [this](const Connection& c) { arrived = c; });
        QObject::connect(&joiner, &Joiner::greeted, [this](const Connection& c) { greeted = c; });
        QObject::connect(&joiner, &Joiner::connected, [this](const Connection& c) { joined = c; });
        QObject::connect(&joiner, &Joiner::turnedDown, [this](Declined why) { turnedDown = why; });
        QObject::connect(&joiner, &Joiner::failed, [](const JoinFailure& why) { ADD_FAILURE() << why.host.toStdString(); });
    }
    ~Greeted() {
        for (const auto& c : {arrived, joined})
            if (c) ::close(c->fd);
    }
    bool reach() {
        const quint16 port = freePort("127.0.0.1");
        waiter.setGreeting(ourGreeting(game::Variant::Zelpo));
        if (waiter.listen("127.0.0.1", port)) return false;
        joiner.connectTo("127.0.0.1", port);
        return eventually([this] { return arrived && greeted; });
    }
    Waiter waiter;
    Joiner joiner;
    std::optional<Connection> arrived, greeted, joined;
    std::optional<Declined> turnedDown;
};

TEST(Joiner, GreetsAndPlaysOnceAccepted) {
    Greeted g;
    ASSERT_TRUE(g.reach());
    EXPECT_EQ(g.greeted->greeting, (Greeting{"1.00", "Zelpo"}));
    EXPECT_EQ(g.arrived->greeting, (Greeting{"1.00", "Duplinca"}));
    EXPECT_EQ(g.greeted->peer, "127.0.0.1");
    EXPECT_TRUE(g.joiner.connecting()) << "still waiting for the other player";
    QTest::qWait(200);
    EXPECT_FALSE(g.joined) << "played before the other player accepted";

    // The cable's first word right behind the answer: the game gets it whole.
    answer(*g.arrived, Answer::Accept);
    ASSERT_EQ(::write(g.arrived->fd, "Empezado", 8), 8);
    ASSERT_TRUE(eventually([&] { return g.joined.has_value(); }));
    EXPECT_FALSE(g.joiner.connecting());
    EXPECT_EQ(g.joined->peer, "127.0.0.1");
    expectReadyForTheCable(g.joined->fd);
    std::string word;
    while (word.size() < 8) word += byteFrom(g.joined->fd).value_or('?');
    EXPECT_EQ(word, "Empezado");
    ASSERT_EQ(::write(g.joined->fd, "D", 1), 1);
    EXPECT_EQ(byteFrom(g.arrived->fd), 'D');
}

struct TurnDownCase {
    const char* name;
    std::function<void(const Connection&)> decide;
    Declined says;
};
void PrintTo(const TurnDownCase& c, std::ostream* os) { *os << c.name; }

class TurnedDown : public ::testing::TestWithParam<TurnDownCase> {};

TEST_P(TurnedDown, SaysSoAndPlaysNothing) {
    Greeted g;
    ASSERT_TRUE(g.reach());
    GetParam().decide(*g.arrived);
    ASSERT_TRUE(eventually([&] { return g.turnedDown.has_value(); }));
    EXPECT_EQ(*g.turnedDown, GetParam().says);
    EXPECT_FALSE(g.joined);
    EXPECT_FALSE(g.joiner.connecting());
}

INSTANTIATE_TEST_SUITE_P(Joiner, TurnedDown, ::testing::Values(
    TurnDownCase{"Rejected", [](const Connection& c) { answer(c, Answer::Reject); },
                 Declined::NotAccepted},
    TurnDownCase{"Cancelled", [](const Connection& c) { answer(c, Answer::Cancel); },
                 Declined::Cancelled},
    TurnDownCase{"GoneWithoutAWord", [](const Connection& c) { ::shutdown(c.fd, SHUT_RDWR); },
                 Declined::Cancelled}),
    [](const auto& info) { return std::string(info.param.name); });

// A game that asks for a code: a joiner with another, or none, is told so and the waiter says
// so and waits on; the right code plays. Both sides say it in their words.
TEST(Waiter, TurnsAWrongCodeOrNoneAwayAndTakesTheRightOne) {
    const quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    waiter.setCode("K7QMX4RP");
    std::vector<TurnedAway> said;
    std::optional<Connection> arrived;
    QObject::connect(&waiter, &Waiter::turnedAway,
                     [&](Refusal refusal, const QString& peer, int count) { said.push_back({refusal, peer, count}); });
    QObject::connect(&waiter, &Waiter::arrived, [&](const Connection& c) { arrived = c; });
    ASSERT_FALSE(waiter.listen("127.0.0.1", port));
    for (const std::string code : {"K7QMX4RA", "", "042137", "K7QMX4RP"}) {
        SCOPED_TRACE("joining with «" + code + "»");
        Joiner joiner;
        Greeting ours = ourGreeting(game::Variant::Zelpo);
        ours.code = code;
        joiner.setGreeting(ours);
        std::optional<Declined> turnedDown;
        QObject::connect(&joiner, &Joiner::turnedDown, [&](Declined why) { turnedDown = why; });
        joiner.connectTo("127.0.0.1", port);
        if (code == "K7QMX4RP") {
            ASSERT_TRUE(eventually([&] { return arrived.has_value(); }));
            EXPECT_EQ(arrived->greeting, (Greeting{"1.00", "Zelpo", "K7QMX4RP"}));
            ::close(arrived->fd);
            break;
        }
        ASSERT_TRUE(eventually([&] { return turnedDown.has_value(); }));
        EXPECT_EQ(*turnedDown, code.empty() ? Declined::CodeWanted : Declined::CodeRefused);
        EXPECT_TRUE(waiter.listening());
        EXPECT_FALSE(arrived);
    }
    ASSERT_EQ(said.size(), 1u) << "the second wrong one is told of later, with those after it";
    EXPECT_EQ(said[0], (TurnedAway{Refusal::WrongCode, "127.0.0.1", 1}));
}

// A plain TCP bridge to a serial port says nothing until its own player starts, or speaks first.
TEST(Joiner, PlaysRawWithABridge) {
    for (const QByteArray& says : {QByteArray(), QByteArray("Empezado")}) {
        SCOPED_TRACE(says.isEmpty() ? "silent" : "speaking first");
        QTcpServer bridge;
        ASSERT_TRUE(bridge.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&bridge, &QTcpServer::newConnection, [&] { bridge.nextPendingConnection()->write(says); });
        Joiner joiner;
        std::optional<Connection> joined;
        QObject::connect(&joiner, &Joiner::connected, [&](const Connection& c) { joined = c; });
        QElapsedTimer clock;
        clock.start();
        joiner.connectTo("127.0.0.1", bridge.serverPort());
        ASSERT_TRUE(eventually([&] { return joined.has_value(); }));
        const auto took = std::chrono::milliseconds(clock.elapsed());
        EXPECT_EQ(joined->greeting, std::nullopt);
        if (says.isEmpty()) {
            EXPECT_GE(took, kBridgeTime - std::chrono::milliseconds(50));
            EXPECT_LE(took, kBridgeTime + std::chrono::milliseconds(3000));  // wide: a loaded machine
        } else {
            EXPECT_LT(took, kBridgeTime) << "bytes that are no greeting play at once";
            std::string word;
            while (word.size() < 8) word += byteFrom(joined->fd).value_or('?');
            EXPECT_EQ(word, "Empezado") << "what the bridge said is left for the game";
        }
        QTcpSocket* end = bridge.findChild<QTcpSocket*>();
        ASSERT_TRUE(end);
        QTest::qWait(50);
        EXPECT_EQ(end->bytesAvailable(), 0) << "a bridge hears no greeting";
        ::close(joined->fd);
    }
}

class RefusedJoin : public ::testing::TestWithParam<const char*> {};

TEST_P(RefusedJoin, SaysNoGameWaitsThere) {
    const QString host = GetParam();
    const quint16 port = freePort(host);
    ASSERT_NE(port, 0) << "no " << GetParam() << " here";
    Joiner joiner;
    std::optional<JoinFailure> why;
    QObject::connect(&joiner, &Joiner::failed, [&](const JoinFailure& failure) { why = failure; });
    QObject::connect(&joiner, &Joiner::connected, [](const Connection&) { ADD_FAILURE() << "connected"; });
    joiner.connectTo(host, port);
    EXPECT_FALSE(why) << "said from inside connectTo()";
    ASSERT_TRUE(eventually([&] { return why.has_value(); }));
    EXPECT_EQ(*why, (JoinFailure{JoinFailure::Why::Refused, host, port, {}}));
    EXPECT_FALSE(joiner.connecting());
}

INSTANTIATE_TEST_SUITE_P(Joiner, RefusedJoin, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Ipv4" : "Ipv6"); });

}  // namespace
}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
// Waiting for one peer and joining one, on the loopback: the peer comes as a connected socket
// set up for the cable once it has greeted, a waiter takes one peer only and turns strangers
// away, a joiner waits for the greeting however late and plays raw only when told, and what
// goes wrong is said as it is.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

#include <QProcess>

#include "loopback.h"
#include "network/peer/admission/admission.h"
#include "network/peer/connection.h"
#include "network/peer/joiner.h"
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
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), std::max(1, seconds / 6));
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPINTVL), 1) << "a probe a second: one of them gets through";
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), seconds * 1000);
}

// The tests' shortest dead-peer time still gets its probes: none of the settings is refused.
TEST(PrepareSocket, KeepsEvenTheShortestDeadPeerTime) {
    ::setenv("DUPLINCA_RED_DEAD_PEER_SECONDS", "5", 1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    prepareSocket(fd);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_KEEPIDLE), 1);
    EXPECT_EQ(intOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 5000);
    ::close(fd);
    ::unsetenv("DUPLINCA_RED_DEAD_PEER_SECONDS");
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
        EXPECT_EQ(first.heardGreeting, "duplinca-red/1 1.00 Duplinca rev=2\n");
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

// A waiter on the loopback, and all it says.
struct Heeded {
    quint16 port = freePort("127.0.0.1");
    Waiter waiter;
    std::vector<TurnedAway> said;
    std::optional<Connection> arrived;
    bool listen() {
        QObject::connect(&waiter, &Waiter::turnedAway,
                         [this](Refusal refusal, const QString& peer, int count) { said.push_back({refusal, peer, count}); });
        QObject::connect(&waiter, &Waiter::arrived, [this](const Connection& c) { arrived = c; });
        return !waiter.listen("127.0.0.1", port);
    }
};

// Every slot one address holds, taken by peers from `from` that were greeted and say nothing.
void holdEverySlot(std::vector<std::unique_ptr<Peer>>& silent, quint16 port, const QString& from) {
    for (int i = 0; i < Admission::kPerAddress; ++i) {
        silent.push_back(std::make_unique<Peer>("127.0.0.1", port, from));
        ASSERT_TRUE(silent.back()->connected());
        ASSERT_TRUE(eventually([&] { return silent.back()->socket.canReadLine(); })) << "greeted, in a slot";
    }
}

// The eight bytes of a word the other end wrote to `fd`.
std::string wordFrom(int fd) {
    std::string word;
    while (word.size() < 8) word += byteFrom(fd).value_or('?');
    return word;
}

// Strangers of every kind, at once: each is closed, said (the first at once, the rest together
// later), and the waiting goes on until a launcher greets.
TEST(Waiter, TurnsStrangersAwayAndWaitsOnForAPeerThatGreets) {
    Heeded w;
    ASSERT_TRUE(w.listen());
    auto& [port, waiter, said, arrived] = w;
    QElapsedTimer clock;
    clock.start();
    std::vector<std::unique_ptr<Peer>> strangers;
    for (const QByteArray& says : {QByteArray(), QByteArray("GET / HTTP/1.0\r\n"), QByteArray(64 * 1024, '\xA5'),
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
    Heeded w;
    ASSERT_TRUE(w.listen());
    auto& [port, waiter, said, arrived] = w;
    std::vector<std::unique_ptr<Peer>> silent;
    ASSERT_NO_FATAL_FAILURE(holdEverySlot(silent, port, "127.0.0.7"));
    Peer oneTooMany("127.0.0.1", port, "127.0.0.7");
    ASSERT_TRUE(oneTooMany.closed());
    EXPECT_EQ(oneTooMany.socket.readAll(), "duplinca-red/1 1.00 Duplinca rev=2\nlleno\n");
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
    Heeded w;
    w.waiter.setCodeFromTheInternet(true);
    ASSERT_TRUE(w.listen());
    auto& [port, waiter, said, arrived] = w;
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
    EXPECT_EQ(wordFrom(g.joined->fd), "Empezado");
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
    TurnDownCase{"Full", [](const Connection& c) { answer(c, Answer::Full); }, Declined::Full},
    TurnDownCase{"Playing", [](const Connection& c) { answer(c, Answer::Playing); }, Declined::Playing}),
    [](const auto& info) { return std::string(info.param.name); });

// A game that asks for a code: a joiner with another, or none, is told so and the waiter says
// so and waits on; the right code plays. Both sides say it in their words.
TEST(Waiter, TurnsAWrongCodeOrNoneAwayAndTakesTheRightOne) {
    Heeded w;
    w.waiter.setCode("K7QMX4RP");
    ASSERT_TRUE(w.listen());
    auto& [port, waiter, said, arrived] = w;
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

// What came on `fd` so far, without waiting.
std::string readSoFar(int fd) {
    std::string got;
    char bytes[256];
    ssize_t n;
    while ((n = ::recv(fd, bytes, sizeof bytes, MSG_DONTWAIT)) > 0) got.append(bytes, static_cast<std::size_t>(n));
    return got;
}

// A connection found another way (a path through ICE) is greeted and its code checked as one
// that came in, though strangers from its address hold every slot that address has; it plays
// with its carrier kept. Once the game no longer waits, one more is closed and let go at once.
TEST(Waiter, TakesAConnectionFoundAnotherWayThroughTheGreetingAndTheCode) {
    Heeded w;
    w.waiter.setCode("K7QMX4RP");
    ASSERT_TRUE(w.listen());
    std::vector<std::unique_ptr<Peer>> silent;
    ASSERT_NO_FATAL_FAILURE(holdEverySlot(silent, w.port, "127.0.0.1"));
    const auto found = [&w](const std::shared_ptr<int>& carrier) {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        w.waiter.take(ends[0], "127.0.0.1", "127.0.0.1 (ICE)", carrier);
        return ends[1];
    };
    for (const std::string code : {"K7QMX4RA", "K7QMX4RP"}) {
        SCOPED_TRACE("greeting with «" + code + "»");
        const auto carrier = std::make_shared<int>(1);
        const int theirs = found(carrier);
        std::string heard = readSoFar(theirs);
        EXPECT_EQ(parseGreeting(heard), ourGreeting(game::Variant::Duplinca)) << heard;
        Greeting ours = ourGreeting(game::Variant::Zelpo);
        ours.code = code;
        const std::string line = greetingLine(ours);
        ASSERT_EQ(::write(theirs, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        if (code == "K7QMX4RA") {
            ASSERT_TRUE(eventually([&] { return carrier.use_count() == 1; })) << "let go once turned away";
            EXPECT_EQ(readSoFar(theirs), answerLine(Answer::WrongCode));
            EXPECT_TRUE(w.waiter.listening());
        } else {
            ASSERT_TRUE(eventually([&] { return w.arrived.has_value(); }));
            EXPECT_EQ(w.arrived->peer, "127.0.0.1 (ICE)");
            EXPECT_EQ(w.arrived->greeting, ours);
            EXPECT_EQ(w.arrived->carrier.get(), carrier.get());
        }
        ::close(theirs);
    }
    EXPECT_FALSE(w.waiter.listening());
    ASSERT_FALSE(w.said.empty());
    EXPECT_EQ(w.said[0], (TurnedAway{Refusal::WrongCode, "127.0.0.1 (ICE)", 1}));
    for (auto& stranger : silent) EXPECT_TRUE(stranger->closed());

    const auto late = std::make_shared<int>(2);
    const int theirs = found(late);
    EXPECT_EQ(late.use_count(), 1);
    EXPECT_EQ(readSoFar(theirs), "") << "closed unheard";
    char byte = 0;
    EXPECT_EQ(::recv(theirs, &byte, 1, MSG_DONTWAIT), 0);
    ::close(theirs);
    ::close(w.arrived->fd);
}

// A waiting side of the test's own: each connection it takes goes to `take`.
struct Waiting {
    QTcpServer server;
    std::vector<QTcpSocket*> taken;
    std::function<void(QTcpSocket*)> take = [](QTcpSocket*) {};
    Waiting() {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                taken.push_back(s);
                take(s);
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
};

// All a joiner says.
struct Joining {
    Joining() {
        QObject::connect(&joiner, &Joiner::waiting, [this](const JoinWait& w) { waits.push_back(w); });
        QObject::connect(&joiner, &Joiner::greeted, [this](const Connection& c) { greeted = c; });
        QObject::connect(&joiner, &Joiner::connected, [this](const Connection& c) { joined = c; });
        QObject::connect(&joiner, &Joiner::failed, [this](const JoinFailure& why) { failed = why; });
        QObject::connect(&joiner, &Joiner::turnedDown, [this](Declined why) { turnedDown = why; });
    }
    ~Joining() {
        if (joined) ::close(joined->fd);
    }
    bool over() const { return joined || failed || turnedDown; }
    Joiner joiner;
    std::vector<JoinWait> waits;
    std::optional<Connection> greeted, joined;
    std::optional<JoinFailure> failed;
    std::optional<Declined> turnedDown;
};

// A waiting game whose greeting comes late, as over a link that loses it again and again: the
// joiner says what it waits for, then that it waits still, and plays once accepted, never raw.
TEST(Joiner, WaitsForASlowGreetingAndNeverPlaysRaw) {
    Waiting waiting;
    Joining j;
    j.joiner.connectTo("127.0.0.1", waiting.port());
    ASSERT_TRUE(eventually([&] { return !j.waits.empty(); }));
    EXPECT_EQ(j.waits[0], (JoinWait{JoinWait::What::Greeting, "127.0.0.1", 1}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return j.waits.size() == 2; }, std::chrono::milliseconds(kSilentHint).count() + 3000));
    EXPECT_EQ(j.waits[1], (JoinWait{JoinWait::What::StillNoGreeting, "127.0.0.1", 1}));
    EXPECT_FALSE(j.over()) << "a silence is no bridge";
    QTcpSocket* game = waiting.taken.at(0);
    EXPECT_EQ(game->bytesAvailable(), 0) << "nothing said before the greeting";

    game->write("duplinca-red/1 1.00 Duplinca rev=2\n");
    ASSERT_TRUE(eventually([&] { return game->canReadLine(); }));
    EXPECT_EQ(game->readLine(), "duplinca-red/1 1.00 Duplinca rev=2\n");
    ASSERT_TRUE(j.greeted);
    EXPECT_FALSE(j.joined) << "played before the other player accepted";
    game->write("acepta\nEmpezado");
    ASSERT_TRUE(eventually([&] { return j.joined.has_value(); }));
    EXPECT_EQ(j.joined->greeting, (Greeting{"1.00", "Duplinca"}));
    EXPECT_EQ(wordFrom(j.joined->fd), "Empezado");
    EXPECT_EQ(j.waits.size(), 2u);
}

struct BridgeCase {
    const char* name;
    QByteArray says;  // first, as a bridge's other end does once its own player starts
    bool raw;         // the player said it is a bridge
};
void PrintTo(const BridgeCase& c, std::ostream* os) { *os << c.name; }

class Bridge : public ::testing::TestWithParam<BridgeCase> {};

// A bridge hears no greeting; it plays only raw, when the player says so, and at once.
TEST_P(Bridge, HearsNoGreetingAndPlaysOnlyRaw) {
    const BridgeCase& c = GetParam();
    Waiting bridge;
    bridge.take = [&](QTcpSocket* s) { s->write(c.says); };
    Joining j;
    j.joiner.setRaw(c.raw);
    QElapsedTimer clock;
    clock.start();
    j.joiner.connectTo("127.0.0.1", bridge.port());
    ASSERT_TRUE(eventually([&] { return j.over(); }));
    QTest::qWait(50);
    ASSERT_EQ(bridge.taken.size(), 1u);
    EXPECT_EQ(bridge.taken[0]->bytesAvailable(), 0) << "a bridge hears no greeting";
    if (!c.raw) {
        ASSERT_TRUE(j.failed);
        EXPECT_EQ(j.failed->why, JoinFailure::Why::NotOurs);
        return;
    }
    ASSERT_TRUE(j.joined);
    EXPECT_LT(clock.elapsed(), 2000) << "raw play waits for nothing";
    EXPECT_EQ(j.joined->greeting, std::nullopt);
    EXPECT_TRUE(j.waits.empty());
    expectReadyForTheCable(j.joined->fd);
    if (!c.says.isEmpty()) {
        EXPECT_EQ(wordFrom(j.joined->fd), "Empezado") << "what the bridge said is the game's";
    }
}

INSTANTIATE_TEST_SUITE_P(Joiner, Bridge, ::testing::Values(
    BridgeCase{"SpeakingFirst", "Empezado", false},
    BridgeCase{"SilentRaw", {}, true},
    BridgeCase{"SpeakingFirstRaw", "Empezado", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A waiting side that closes without a word (it ran out of time for our greeting, or could not
// greet) is joined again, kJoinAttempts times in all, and the reason said only at the end.
TEST(Joiner, ConnectsAgainToAWaitingSideThatClosedWithoutAWord) {
    for (const int closes : {1, kJoinAttempts}) {
        SCOPED_TRACE(closes);
        Waiting waiting;
        waiting.take = [&](QTcpSocket* s) {
            if (static_cast<int>(waiting.taken.size()) <= closes) return s->abort();
            s->write("duplinca-red/1 1.00 Duplinca\nacepta\n");  // an older one, accepting at once
        };
        Joining j;
        j.joiner.connectTo("127.0.0.1", waiting.port());
        ASSERT_TRUE(QTest::qWaitFor([&] { return j.over(); }, kWaitMs + kJoinAttempts * 1000));
        const std::vector<JoinWait::What> said = [&] {
            std::vector<JoinWait::What> whats;
            for (const JoinWait& w : j.waits) whats.push_back(w.what);
            return whats;
        }();
        using W = JoinWait::What;
        if (closes < kJoinAttempts) {
            ASSERT_TRUE(j.joined);
            EXPECT_EQ(j.joined->greeting, (Greeting{"1.00", "Duplinca", "", true}));
            EXPECT_EQ(said, (std::vector<W>{W::Greeting, W::Again, W::Greeting}));
            EXPECT_EQ(j.waits[1].attempt, 2);
        } else {
            ASSERT_TRUE(j.failed);
            EXPECT_EQ(j.failed->why, JoinFailure::Why::ClosedEarly);
            EXPECT_EQ(said, (std::vector<W>{W::Greeting, W::Again, W::Greeting, W::Again, W::Greeting}));
            EXPECT_EQ(waiting.taken.size(), static_cast<std::size_t>(kJoinAttempts));
            EXPECT_FALSE(j.joiner.connecting());
        }
    }
}

// A launcher that plays without a greeting (an older one that took this game for a bridge)
// is named as one; an older one that greets plays, and is known for what it is.
TEST(Waiter, NamesALauncherThatPlaysWithoutAGreetingAndAnOlderOne) {
    Heeded w;
    ASSERT_TRUE(w.listen());
    auto& [port, waiter, said, arrived] = w;
    Peer raw("127.0.0.1", port);
    ASSERT_TRUE(raw.connected());
    raw.socket.write("Empezado");
    EXPECT_TRUE(raw.closed());
    ASSERT_TRUE(eventually([&] { return !said.empty(); }));
    EXPECT_EQ(said[0], (TurnedAway{Refusal::Older, "127.0.0.1", 1}));

    Peer older("127.0.0.1", port);
    ASSERT_TRUE(older.connected() && eventually([&] { return older.socket.canReadLine(); }));
    older.socket.write("duplinca-red/1 1.00 Zelpo\n");
    ASSERT_TRUE(eventually([&] { return arrived.has_value(); }));
    EXPECT_EQ(arrived->greeting, (Greeting{"1.00", "Zelpo", "", true}));
    ::close(arrived->fd);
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

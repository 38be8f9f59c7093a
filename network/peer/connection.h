// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher's way to another machine, on Qt Network: waiting for one peer, joining
// one, the greeting between two launchers before the cable, and the socket settings that
// notice a dead peer. What it hands on is a plain connected socket, which the cable then pumps;
// nothing here reads from it but the greeting's own lines.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "game/form.h"
#include "network/peer/greeting.h"
#include "network/peer/greeting_socket.h"
#include "network/peer/wrong_codes.h"

namespace network::peer {

// A connected TCP socket, owned by whoever takes it, the peer's address as a player reads it,
// and its greeting.
struct Connection {
    int fd = -1;
    QString peer;
    std::optional<Greeting> greeting;  // none: it plays raw, as a bridge to a serial port does
    // What carries the connection when the kernel's TCP does not (an ICE path's engine, whose
    // socket this is one end of): kept as long as the socket is played on.
    std::shared_ptr<void> carrier = nullptr;
};

// How long a connection to a waiting game has to greet, beyond twice its round trip: time for
// TCP to send a lost greeting again four times on a link that loses a quarter of its packets.
inline constexpr std::chrono::seconds kGreetingTime{5};
// Connections greeting at once, at most; more are closed as they come.
inline constexpr std::size_t kMostGreetings = 16;
// Strangers turned away are told of once in this time at most, however many come.
inline constexpr std::chrono::seconds kStrangersQuiet{5};

// This launcher's greeting when it plays `variant`.
Greeting ourGreeting(game::Variant variant);

// Tells a greeted peer what the player decided; nothing for a raw one.
void answer(const Connection& c, Answer a);

// Why the waiting side cannot wait where it was asked to.
struct ListenFailure {
    enum class Why { NotAnAddress, PortInUse, NoPermission, AddressNotHere, Other };
    Why why;
    QString address;  // as asked; empty: every address
    quint16 port;
    QString detail;   // Qt's words, for Other
    bool operator==(const ListenFailure&) const = default;
};

// Why a connection was turned away: it was no launcher of ours, or gave a wrong code or none,
// or it played without a greeting, as an older launcher that took this game for a bridge does.
enum class Refusal { Stranger, WrongCode, Older };

// Tells of connections turned away at once, then once per kStrangersQuiet at most, counted:
// `count` of them, the last from `peer`.
class Tally {
public:
    using Tell = std::function<void(const QString& peer, int count)>;
    explicit Tally(Tell tell);
    void add(const QString& peer);

private:
    Tell m_tell;
    QTimer m_quiet;
    int m_untold = 0;  // since the last told of
    QString m_last;
};

// How long a peer may stay silent, its machine gone, before the connection counts as lost:
// about 30 s. Only the tests shorten it, through DUPLINCA_RED_DEAD_PEER_SECONDS (at least 5).
std::chrono::seconds deadPeerTime();

// Keepalive and a user timeout that notice a dead peer within deadPeerTime(), and no delay
// for small writes: the cable writes a byte at a time.
void prepareSocket(int fd);

// This machine's addresses that another machine could join, IPv4 and IPv6, without the
// loopback and link-local addresses.
QStringList localAddresses();

// Waits for one peer: listens only while waiting, greets each connection and stops at the first
// that greets back; another that comes in the same instant is closed at once. A connection that
// does not greet within kGreetingTime and twice its round trip, or says something else, is a
// stranger: closed, and the waiting goes on. Without a greeting of its own, the first
// connection is the peer, as it comes (a bridge's client, say). With a code, a peer that greets
// with another code or none is answered so and closed, and an address that does so again and
// again waits longer each time before its greeting is read (WrongCodes).
class Waiter : public QObject {
    Q_OBJECT
public:
    explicit Waiter(QObject* parent = nullptr);
    ~Waiter() override;

    // The greeting said to each connection (Duplinca's unless told); none: take the first raw.
    void setGreeting(std::optional<Greeting> ours) { m_ours = std::move(ours); }
    // The code a peer must greet with (six digits); empty: any peer that greets plays.
    void setCode(std::string code) { m_code = std::move(code); }
    // Listens on `address` (every address when empty) and `port`; why not, when it cannot.
    std::optional<ListenFailure> listen(const QString& address, quint16 port);
    void stop();
    bool listening() const;
    // A connection that came another way while the game waits (a path through ICE): greeted and
    // heard as one that came in. `peer` names it for the player; `carrier` goes with it.
    void take(int fd, const QString& peer, std::shared_ptr<void> carrier);

signals:
    // The listener is closed by now; the receiver owns the connection, and answers a greeted one.
    void arrived(const network::peer::Connection& connection);
    // Strangers, or peers with a wrong code, were turned away: `count` of them since the last
    // said, the last from `peer`; each kind once per kStrangersQuiet at most.
    void turnedAway(network::peer::Refusal refusal, const QString& peer, int count);

private:
    void incoming(int fd, const QString& peer, std::shared_ptr<void> carrier);
    void watch(int fd);
    void heard(int fd, LineWatch::Outcome outcome, const std::string& line);
    bool heldBack(const QString& key) const;
    void closeGreetings();

    class Server;
    std::unique_ptr<Server> m_server;
    std::optional<Greeting> m_ours = ourGreeting(game::Variant::Duplinca);
    std::string m_code;
    struct Caller {
        QString peer;  // as the connection came: a stranger gone has no address to ask for
        std::shared_ptr<void> carrier;
        std::unique_ptr<QTimer> held;  // while it is slowed down, before its greeting is read
        std::unique_ptr<LineWatch> watch;
    };
    std::map<int, Caller> m_greetings;  // by descriptor, each still to greet
    WrongCodes m_wrongCodes;
    Tally m_strangers;
    Tally m_wrong;
    Tally m_older;
};

// The peer's address of a connected socket, an IPv4 address mapped into IPv6 shown as IPv4.
QString peerOf(int fd);

}  // namespace network::peer

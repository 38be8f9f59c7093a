// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher's way to another machine, on Qt Network: joining a peer (waiting for
// one is waiter.h's), the greeting between two launchers before the cable, and the socket
// settings that notice a dead peer. What it hands on is a plain connected socket, which the
// cable then pumps; nothing here reads from it but the greeting's own lines.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "game/form.h"
#include "network/peer/greeting.h"
#include "network/peer/greeting_socket.h"

namespace network::peer {

// A connected TCP socket, owned by whoever takes it, the peer's address as a player reads it,
// and its greeting.
struct Connection {
    int fd = -1;
    QString peer;
    std::optional<Greeting> greeting;  // none: it plays raw, as a bridge to a serial port does
};

inline constexpr std::chrono::seconds kConnectTimeout{10};
// How long a connection to a waiting game has to greet, beyond twice its round trip: time for
// TCP to send a lost greeting again four times on a link that loses a quarter of its packets.
inline constexpr std::chrono::seconds kGreetingTime{5};
// How long a joined peer has to greet, beyond its round trip, before it counts as a bridge:
// time for TCP to send a lost greeting again four times (after 0.2, 0.6, 1.4 and 3 s), so that
// a link losing a quarter of its packets makes a bridge of a waiting game once in a thousand
// joins, not once in sixty. A player on a bridge waits that long for his game.
inline constexpr std::chrono::milliseconds kBridgeTime{3500};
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
// or every slot it might take was taken (it was told to try again).
enum class Refusal { Stranger, WrongCode, Full };

// Why a join came to nothing before any game: the connection never came, or came and went.
struct JoinFailure {
    enum class Why { NoAnswerInTime, Refused, NoSuchHost, NoRoute, NoAnswer, Other, NoDescriptors, ClosedEarly, NotOurs };
    Why why;
    QString host;
    quint16 port;
    QString detail;  // Qt's words, for Other
    bool operator==(const JoinFailure&) const = default;
};

// The other player's word, or his launcher's, against playing.
enum class Declined { NotAccepted, Cancelled, CodeRefused, CodeWanted };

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

// Whether the internet may reach any of these addresses of this machine (one that names every
// address, "::" or "0.0.0.0", stands for them all): then a game waiting there asks for a code.
bool internetMayReach(const QStringList& addresses);

// Joins a waiting game: the name is looked up, each of its addresses tried, and the attempt
// given up after kConnectTimeout. Then the waiting launcher's greeting is answered and its
// player's answer awaited. A peer that does not greet within its round trip and kBridgeTime, or
// says something else first, is a bridge to a serial port: it plays raw, and what it said is
// left for the game.
class Joiner : public QObject {
    Q_OBJECT
public:
    explicit Joiner(QObject* parent = nullptr);
    ~Joiner() override;

    // The greeting answered with (Duplinca's unless told).
    void setGreeting(Greeting ours) { m_ours = std::move(ours); }
    void connectTo(const QString& host, quint16 port);
    void cancel();
    bool connecting() const { return m_timeout.isActive() || m_reached.fd >= 0; }

signals:
    // The waiting launcher greeted: its player decides now.
    void greeted(const network::peer::Connection& connection);
    // Accepted, or a bridge: the game plays on this connection.
    void connected(const network::peer::Connection& connection);
    // Why not: refused, no route, name not found, no answer, closed. Always from the event
    // loop, never from inside connectTo().
    void failed(const network::peer::JoinFailure& why);
    // The other player did not accept, or cancelled, or the code was not the one asked for.
    void turnedDown(network::peer::Declined why);

private:
    void reached();
    void heardGreeting(LineWatch::Outcome outcome, const std::string& line);
    void heardAnswer(LineWatch::Outcome outcome, const std::string& line);
    Connection handOn();
    void drop();
    void fail(JoinFailure::Why why, const QString& detail = {});

    QTcpSocket m_socket;
    QTimer m_timeout;
    QString m_host;
    quint16 m_port = 0;
    Greeting m_ours = ourGreeting(game::Variant::Duplinca);
    Connection m_reached;  // while the greeting goes on
    std::unique_ptr<LineWatch> m_watch;
};

// The peer's address of a connected socket, an IPv4 address mapped into IPv6 shown as IPv4.
QString peerOf(int fd);

}  // namespace network::peer

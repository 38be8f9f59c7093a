// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher's way to another machine, on Qt Network: what the waiter (waiter.h) and
// the joiner (joiner.h) share, the greeting between two launchers before the cable, and the
// socket settings that notice a dead peer. What it hands on is a plain connected socket, which the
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
    // What carries the connection when the kernel's TCP does not (an ICE path's engine, whose
    // socket this is one end of): kept as long as the socket is played on.
    std::shared_ptr<void> carrier = nullptr;
};

// How long a connection to a waiting game has to greet, beyond twice its round trip: time for
// TCP to send a lost greeting again four times on a link that loses a quarter of its packets.
inline constexpr std::chrono::seconds kGreetingTime{5};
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
// or every slot it might take was taken (it was told to try again), or it played without a
// greeting, as an older launcher that took this game for a bridge does.
enum class Refusal { Stranger, WrongCode, Full, Older };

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

// The peer's address of a connected socket, an IPv4 address mapped into IPv6 shown as IPv4.
QString peerOf(int fd);

}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
// The joining side of the network launcher's connection, on Qt Network: it reaches the waiting
// game, waits for its greeting as long as the connection lives, greets back, and waits for the
// other player's answer. Raw play, for a bridge to a serial port, only when the player asks.
#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <memory>

#include "game/form.h"
#include "network/peer/connection.h"
#include "network/peer/greeting_socket.h"
#include "network/peer/join_talk.h"

namespace network::peer {

inline constexpr std::chrono::seconds kConnectTimeout{10};
// How long a joiner hears nothing before it says what a silent peer may be (a bridge, which
// is joined raw), and waits on.
inline constexpr std::chrono::seconds kSilentHint{6};
// The pause before connecting again to a waiting side that closed without a word.
inline constexpr std::chrono::seconds kAgainAfter{1};

// Why a join came to nothing before any game: the connection never came, or came and went.
struct JoinFailure {
    enum class Why { NoAnswerInTime, Refused, NoSuchHost, NoRoute, NoAnswer, Other, NoDescriptors, ClosedEarly, NotOurs };
    Why why;
    QString host;
    quint16 port;
    QString detail;  // Qt's words, for Other
    bool operator==(const JoinFailure&) const = default;
};

// What a joiner waits for, as it waits: the greeting of the machine it reached, still the
// greeting after kSilentHint, or the next attempt after the waiting side closed without a word.
struct JoinWait {
    enum class What { Greeting, StillNoGreeting, Again };
    What what;
    QString peer;     // the address reached
    int attempt = 1;  // the attempt under way, or the one to come, of kJoinAttempts
    bool operator==(const JoinWait&) const = default;
};

// Joins a waiting game: the name is looked up, each of its addresses tried, and the attempt
// given up after kConnectTimeout. Then the waiting launcher's greeting is awaited with no limit
// but the connection's own (keepalive notices a peer gone), answered, and its player's answer
// awaited. Bytes that are no greeting make it no game of ours; a connection closed without a
// word is made again, kJoinAttempts times in all.
class Joiner : public QObject {
    Q_OBJECT
public:
    explicit Joiner(QObject* parent = nullptr);
    ~Joiner() override;

    // The greeting answered with (Duplinca's unless told).
    void setGreeting(Greeting ours) { m_ours = std::move(ours); }
    // Raw: the connection plays as it comes, nothing said or heard, as with ser2net or socat.
    void setRaw(bool raw) { m_raw = raw; }
    void connectTo(const QString& host, quint16 port);
    // Joins on a connection made another way (a path through ICE), greeted as one to host:port.
    void joinOn(int fd, const QString& peer, std::shared_ptr<void> carrier);
    void cancel();
    bool connecting() const { return m_timeout.isActive() || m_again.isActive() || m_reached.fd >= 0; }

signals:
    // Connected, and waiting for what `what` says.
    void waiting(const network::peer::JoinWait& what);
    // The waiting launcher greeted: its player decides now.
    void greeted(const network::peer::Connection& connection);
    // Accepted, or joined raw: the game plays on this connection.
    void connected(const network::peer::Connection& connection);
    // Why not: refused, no route, name not found, no answer, closed, not a game of ours.
    // Always from the event loop, never from inside connectTo().
    void failed(const network::peer::JoinFailure& why);
    // The other player did not accept, or cancelled, or the code was not the one asked for, or
    // the game is busy or already playing.
    void turnedDown(network::peer::Declined why);

private:
    void dial();
    void reached();
    void greetOn(Connection reached);
    void listen();
    void heard(LineWatch::Outcome outcome, const std::string& line);
    void follow(JoinTalk::Next next);
    Connection handOn();
    void drop();
    void fail(JoinFailure::Why why, const QString& detail = {});

    QTcpSocket m_socket;
    QTimer m_timeout;
    QTimer m_silent;  // no greeting yet: said once
    QTimer m_again;   // before the next attempt
    QString m_host;
    quint16 m_port = 0;
    Greeting m_ours = ourGreeting(game::Variant::Duplinca);
    bool m_raw = false;
    JoinTalk m_talk;
    Connection m_reached;  // while the greeting goes on
    std::unique_ptr<LineWatch> m_watch;
};

}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
// Waits for one peer: listens only while waiting, greets each connection it hears and stops at
// the first that greets back, as connection.h describes the greeting.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "network/peer/admission/admission.h"
#include "network/peer/connection.h"
#include "network/peer/greeting_socket.h"
#include "network/peer/admission/guesses.h"
#include "network/peer/admission/listener.h"

namespace network::peer {

// Connections are taken at a bounded rate (Listener) and heard in a few slots per address and
// network (Admission): one refused for want of a slot is greeted, told "lleno" and closed at
// once, at the cost of an accept and a write. A connection heard that does not greet within
// kGreetingTime and twice its round trip, or says something else, is a stranger: closed, and
// the waiting goes on; one that sends the cable's words is a launcher playing raw (an older
// one, say), turned away as such. Without a greeting of its own, the first connection is the peer, as it
// comes (a bridge's client, say). With a code, a peer that greets with none is answered so at
// once; its code, when it gives one, waits until the bounds on codes checked allow (Guesses),
// and is then checked: another code is answered so and closed, one held too long is told
// "lleno". Connections still waiting when the peer is taken are told "lleno" too, and those
// that came meanwhile "jugando". A connection found another way (take()) is greeted, heard and
// its code checked as these are, but takes no slot: it is the peer the player invited.
class Waiter : public QObject {
    Q_OBJECT
public:
    explicit Waiter(QObject* parent = nullptr);
    ~Waiter() override;

    // The greeting said to each connection (Duplinca's unless told); none: take the first raw.
    void setGreeting(std::optional<Greeting> ours) { m_ours = std::move(ours); }
    // The code a peer must greet with, in its plain form (game_code.h); empty: none asked.
    void setCode(std::string code) { m_code = std::move(code); }
    const std::string& code() const { return m_code; }
    // While the game has no code yet, a peer the internet may reach is turned away as one with a
    // wrong code: for the moments between asking the router to open the port and its answer.
    void setCodeFromTheInternet(bool asked) { m_codeFromTheInternet = asked; }
    // Listens on `address` (every address when empty) and `port`; why not, when it cannot.
    std::optional<ListenFailure> listen(const QString& address, quint16 port);
    void stop();
    bool listening() const { return m_listener.listening(); }
    // A connection that came another way while the game waits (a path through ICE, found with
    // the answer the player pasted, so one per answer): greeted and heard as one that came in,
    // its code checked within the same bounds by `address` (numeric: the path's far end), and
    // never pushed out of a slot by a flood. `peer` names it for the player; `carrier` goes
    // with it. Closed at once when the game no longer waits.
    void take(int fd, const std::string& address, const QString& peer, std::shared_ptr<void> carrier);

signals:
    // The listener is closed by now; the receiver owns the connection, and answers a greeted one.
    void arrived(const network::peer::Connection& connection);
    // Strangers, peers with a wrong code, connections told to try again for want of a slot, or
    // launchers playing without a greeting were turned away: `count` of them since the last said, the last from `peer`; each kind
    // once per kStrangersQuiet at most.
    void turnedAway(network::peer::Refusal refusal, const QString& peer, int count);

private:
    struct Caller {
        PeerAddress address;
        QString shown;                   // as the player reads it
        std::shared_ptr<void> carrier;   // what carries a connection taken another way
        std::unique_ptr<LineWatch> watch;
        std::optional<Greeting> greeting;  // once heard, while its code waits to be checked
    };

    void acceptSome();
    void admit(const Accepted& accepted);
    void hear(int fd, const PeerAddress& address, const QString& shown, std::shared_ptr<void> carrier);
    // What a connection heard said: its greeting, or (Foreign) the bytes it sent in its place.
    void heard(int fd, LineWatch::Outcome outcome, const std::string& bytes);
    void checkCodes();
    void handOn(int fd);
    void turnAway(int fd, std::optional<Answer> answer);
    void endAll(Answer answer);
    void stopListening();

    Listener m_listener;
    std::unique_ptr<QSocketNotifier> m_readable;
    QTimer m_acceptLater;  // the rate allows the next connection then
    QTimer m_checkLater;   // the bounds allow the next code then, or one is held too long
    Admission m_admission;
    HeldGuesses m_held;  // the bounds on codes for the whole game, however often it listens again
    std::optional<Greeting> m_ours = ourGreeting(game::Variant::Duplinca);
    std::string m_code;
    bool m_codeFromTheInternet = false;
    std::map<int, Caller> m_callers;  // by descriptor: heard, still to greet or to be checked
    Tally m_strangers;
    Tally m_wrong;
    Tally m_full;
    Tally m_older;  // launchers that played without a greeting
};

}  // namespace network::peer

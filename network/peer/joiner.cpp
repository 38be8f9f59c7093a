// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/joiner.h"

#include <unistd.h>

namespace network::peer {

// Takes a join from dialling to a descriptor its receiver owns. dial() leads through reached() to
// greetOn(), while joinOn() enters there with a socket already connected. From then on listen()
// sets a watch for one line, heard() passes the outcome to the talk, and follow() carries out what
// the talk decides, listening again after the greeting. m_reached owns the descriptor until
// handOn() gives it away or drop() closes it.
Joiner::Joiner(QObject* parent) : QObject(parent) {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kConnectTimeout);
    connect(&m_timeout, &QTimer::timeout, this, [this] { fail(JoinFailure::Why::NoAnswerInTime); });
    // This timer ends nothing: it tells the player once per connection that no greeting has come
    // yet, and the watch goes on.
    m_silent.setSingleShot(true);
    m_silent.setInterval(kSilentHint);
    connect(&m_silent, &QTimer::timeout, this,
            [this] { emit waiting({JoinWait::What::StillNoGreeting, m_reached.peer, m_talk.attempt()}); });
    m_again.setSingleShot(true);
    m_again.setInterval(kAgainAfter);
    connect(&m_again, &QTimer::timeout, this, &Joiner::dial);
    connect(&m_socket, &QTcpSocket::connected, this, &Joiner::reached);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return fail(JoinFailure::Why::Refused);
        case QAbstractSocket::HostNotFoundError:
            return fail(JoinFailure::Why::NoSuchHost);
        case QAbstractSocket::NetworkError:
            return fail(JoinFailure::Why::NoRoute);
        case QAbstractSocket::SocketTimeoutError:
            return fail(JoinFailure::Why::NoAnswer);
        default:
            return fail(JoinFailure::Why::Other, m_socket.errorString());
        }
    });
}

Joiner::~Joiner() { drop(); }

void Joiner::connectTo(const QString& host, quint16 port) {
    cancel();
    m_host = host;
    m_port = port;
    // A fresh talk starts the attempts from zero; the redials of m_again go straight to dial() and
    // so keep the count.
    m_talk = JoinTalk(!m_ours.code.empty());
    dial();
}

void Joiner::dial() {
    m_socket.abort();
    m_timeout.start();
    m_socket.connectToHost(m_host, m_port);
}

void Joiner::reached() {
    m_timeout.stop();
    // The cable takes its own copy; Qt's socket object goes without shutting the connection.
    const int fd = ::dup(static_cast<int>(m_socket.socketDescriptor()));
    m_socket.abort();
    if (fd < 0) {
        emit failed(JoinFailure{JoinFailure::Why::NoDescriptors, m_host, m_port, {}});
        return;
    }
    prepareSocket(fd);
    greetOn(Connection{fd, peerOf(fd), std::nullopt, nullptr});
}

// Takes over `fd`, which drop() will close, and keeps `carrier` beside it. Unlike reached(), it
// leaves the socket's settings as they came.
void Joiner::joinOn(int fd, const QString& peer, std::shared_ptr<void> carrier) {
    m_timeout.stop();
    m_again.stop();
    m_socket.abort();
    drop();
    greetOn(Connection{fd, peer, std::nullopt, std::move(carrier)});
}

void Joiner::greetOn(Connection reached) {
    m_reached = std::move(reached);
    if (m_raw) {
        emit connected(handOn());  // the player said it is a bridge: what it says is the game's
        return;
    }
    m_talk.begin();
    m_silent.start();
    // The watch is set before the signal, so that a receiver that cancels from it finds a watch to
    // remove and none is made afterwards on a closed descriptor.
    listen();
    emit waiting({JoinWait::What::Greeting, m_reached.peer, m_talk.attempt()});
}

void Joiner::listen() {
    // No limit but the connection's: on a lossy link the greeting, or the handshake's last
    // acknowledgement, may take many of TCP's resends; a peer gone is noticed by keepalive.
    m_watch = std::make_unique<LineWatch>(m_reached.fd, m_talk.hearing(), std::nullopt,
                                          [this](LineWatch::Outcome o, const std::string& line) { heard(o, line); });
}

void Joiner::heard(LineWatch::Outcome outcome, const std::string& line) {
    // The watch has reported and is spent; `line` belongs to the queued call and outlives it.
    m_watch.reset();
    switch (outcome) {
    case LineWatch::Outcome::Line:
        return follow(m_talk.heard(line));
    case LineWatch::Outcome::Foreign:
        return follow(m_talk.foreign());
    case LineWatch::Outcome::Closed:
    case LineWatch::Outcome::Silent:
        break;
    }
    follow(m_talk.closed());
}

// Signals go out last in each branch, when the state is already settled, because a receiver may
// call back into the joiner.
void Joiner::follow(JoinTalk::Next next) {
    using Do = JoinTalk::Do;
    switch (next.what) {
    case Do::Listen:
        return listen();
    case Do::Greet:
        m_silent.stop();
        m_reached.greeting = m_talk.greeting();
        sayLine(m_reached.fd, greetingLine(m_ours));
        listen();  // the other player takes the time he needs
        return emit greeted(m_reached);
    case Do::Play:
        return emit connected(handOn());
    case Do::Decline:
        drop();
        return emit turnedDown(next.why);
    case Do::NotOurs:
        drop();
        return fail(JoinFailure::Why::NotOurs);
    case Do::Again: {
        // Copied because drop() empties m_reached. The next attempt is counted only once
        // connected, hence the + 1: after the first connection closes, the signal says 2.
        const QString peer = m_reached.peer;
        drop();
        m_again.start();
        return emit waiting({JoinWait::What::Again, peer, m_talk.attempt() + 1});
    }
    case Do::Closed:
        break;
    }
    drop();
    fail(JoinFailure::Why::ClosedEarly);
}

Connection Joiner::handOn() {
    m_watch.reset();
    m_silent.stop();
    // Leaves fd at -1 behind, so a later drop() or the destructor cannot close the socket the
    // receiver now owns.
    return std::exchange(m_reached, Connection{});
}

void Joiner::drop() {
    m_watch.reset();  // before its descriptor goes
    m_silent.stop();
    if (m_reached.fd >= 0) ::close(m_reached.fd);
    m_reached = Connection{};
}

void Joiner::cancel() {
    m_timeout.stop();
    m_again.stop();
    m_socket.abort();
    drop();
}

void Joiner::fail(JoinFailure::Why why, const QString& detail) {
    m_timeout.stop();
    m_again.stop();
    m_socket.abort();
    // Some failures (no route) come from inside connectToHost(): the caller hears of them
    // from its event loop, as of every other.
    const JoinFailure failure{why, m_host, m_port, detail};
    // The failure is copied, so a new connectTo() before delivery cannot change the host and port
    // it names; with `this` as context, a destroyed joiner emits nothing.
    QMetaObject::invokeMethod(this, [this, failure] { emit failed(failure); }, Qt::QueuedConnection);
}

}  // namespace network::peer

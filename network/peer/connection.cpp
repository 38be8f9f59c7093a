// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <algorithm>
#include <cstdlib>

#include "identity/application.h"
#include "identity/version.h"
#include "network/peer/peer_address.h"

namespace network::peer {

std::chrono::seconds deadPeerTime() {
    if (const char* text = std::getenv("DUPLINCA_RED_DEAD_PEER_SECONDS")) {
        const long seconds = std::strtol(text, nullptr, 10);
        if (seconds >= 5 && seconds <= 30) return std::chrono::seconds(seconds);
    }
    return std::chrono::seconds(30);
}

void prepareSocket(int fd) {
    // Silent for a fifth of the time, then four probes a fifth apart; the user timeout covers
    // the case where our own bytes wait unacknowledged, which keepalive does not.
    const int total = static_cast<int>(deadPeerTime().count());
    const int on = 1, step = total / 5, probes = 4;
    const unsigned timeoutMs = static_cast<unsigned>(total) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &step, sizeof step);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &step, sizeof step);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeoutMs, sizeof timeoutMs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

QStringList localAddresses() {
    QStringList found;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress a = entry.ip();
            if (a.isLoopback() || a.isLinkLocal()) continue;
            found << a.toString();
        }
    }
    // IPv4 first: the shorter to type.
    std::stable_sort(found.begin(), found.end(), [](const QString& x, const QString& y) {
        return !x.contains(u':') && y.contains(u':');
    });
    return found;
}

bool internetMayReach(const QStringList& addresses) {
    return std::any_of(addresses.begin(), addresses.end(), [](const QString& text) {
        const auto address = PeerAddress::parse(text.toStdString());
        if (!address) return false;
        if (address->bytes == PeerAddress{}.bytes) return internetMayReach(localAddresses());
        return internetReaches(*address);
    });
}

QString peerOf(int fd) {
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) return QStringLiteral("?");
    QHostAddress address(reinterpret_cast<const sockaddr*>(&storage));
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

Greeting ourGreeting(game::Variant variant) {
    return {identity::kApplicationVersion, identity::buildName(variant).toStdString()};
}

void answer(const Connection& c, Answer a) {
    if (c.greeting) sayLine(c.fd, answerLine(a));  // a peer already gone hears nothing, and needs not
}

Tally::Tally(Tell tell) : m_tell(std::move(tell)) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kStrangersQuiet);
    QObject::connect(&m_quiet, &QTimer::timeout, [this] {
        if (m_untold == 0) return;
        m_tell(m_last, std::exchange(m_untold, 0));
        m_quiet.start();
    });
}

void Tally::add(const QString& peer) {
    if (m_quiet.isActive()) {
        ++m_untold;
        m_last = peer;
        return;
    }
    m_tell(peer, 1);
    m_quiet.start();
}

Joiner::Joiner(QObject* parent) : QObject(parent) {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kConnectTimeout);
    connect(&m_timeout, &QTimer::timeout, this, [this] { fail(JoinFailure::Why::NoAnswerInTime); });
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
    m_reached = Connection{fd, peerOf(fd), std::nullopt};
    // The waiting launcher greets as the connection comes: one round trip from here.
    m_watch = std::make_unique<LineWatch>(fd, hearGreeting, roundTrip(fd) + std::chrono::milliseconds(kBridgeTime),
                                          [this](LineWatch::Outcome o, const std::string& line) { heardGreeting(o, line); });
}

void Joiner::heardGreeting(LineWatch::Outcome outcome, const std::string& line) {
    m_watch.reset();
    switch (outcome) {
    case LineWatch::Outcome::Silent:
    case LineWatch::Outcome::Foreign:
        emit connected(handOn());  // a bridge: what it said waits for the game
        return;
    case LineWatch::Outcome::Closed:
        drop();
        return fail(JoinFailure::Why::ClosedEarly);
    case LineWatch::Outcome::Line:
        break;
    }
    m_reached.greeting = parseGreeting(line);
    sayLine(m_reached.fd, greetingLine(m_ours));
    // The other player takes the time he needs; a machine gone is noticed as in a game.
    m_watch = std::make_unique<LineWatch>(m_reached.fd, hearAnswer, std::nullopt,
                                          [this](LineWatch::Outcome o, const std::string& l) { heardAnswer(o, l); });
    emit greeted(m_reached);
}

void Joiner::heardAnswer(LineWatch::Outcome outcome, const std::string& line) {
    m_watch.reset();
    const std::optional<Answer> said = outcome == LineWatch::Outcome::Line ? parseAnswer(line) : std::nullopt;
    if (said == Answer::Accept) {
        emit connected(handOn());
        return;
    }
    drop();
    if (said == Answer::WrongCode)
        return emit turnedDown(m_ours.code.empty() ? Declined::CodeWanted : Declined::CodeRefused);
    if (outcome == LineWatch::Outcome::Foreign) return fail(JoinFailure::Why::NotOurs);
    emit turnedDown(said == Answer::Reject ? Declined::NotAccepted : Declined::Cancelled);
}

Connection Joiner::handOn() { return std::exchange(m_reached, Connection{}); }

void Joiner::drop() {
    m_watch.reset();  // before its descriptor goes
    if (m_reached.fd >= 0) ::close(m_reached.fd);
    m_reached = Connection{};
}

void Joiner::connectTo(const QString& host, quint16 port) {
    drop();
    m_socket.abort();
    m_host = host;
    m_port = port;
    m_timeout.start();
    m_socket.connectToHost(host, port);
}

void Joiner::cancel() {
    m_timeout.stop();
    m_socket.abort();
    drop();
}

void Joiner::fail(JoinFailure::Why why, const QString& detail) {
    m_timeout.stop();
    m_socket.abort();
    // Some failures (no route) come from inside connectToHost(): the caller hears of them
    // from its event loop, as of every other.
    const JoinFailure failure{why, m_host, m_port, detail};
    QMetaObject::invokeMethod(this, [this, failure] { emit failed(failure); }, Qt::QueuedConnection);
}

}  // namespace network::peer

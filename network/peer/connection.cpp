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

namespace network::peer {

std::chrono::seconds deadPeerTime() {
    if (const char* text = std::getenv("DUPLINCA_RED_DEAD_PEER_SECONDS")) {
        const long seconds = std::strtol(text, nullptr, 10);
        if (seconds >= 5 && seconds <= 30) return std::chrono::seconds(seconds);
    }
    return std::chrono::seconds(30);
}

void prepareSocket(int fd) {
    // Silent for a sixth of the time, then a probe a second: with the user timeout set, the
    // connection ends once nothing at all has come back for the whole time, so that a link
    // that loses a third of its packets, bare acknowledgements too, still gets one probe of
    // thirty through, where four probes would all be lost once in nine idle spells. The user
    // timeout also covers our own bytes left unacknowledged, which keepalive does not.
    const int total = static_cast<int>(deadPeerTime().count());
    const int on = 1, idle = std::max(1, total / 6), step = 1, probes = total;
    const unsigned timeoutMs = static_cast<unsigned>(total) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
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

namespace {

// What wrong codes are counted by: the address, and for IPv6 its /64, which one home holds whole.
QString slowedKey(const QString& peer) {
    QHostAddress address(peer);
    if (address.protocol() != QAbstractSocket::IPv6Protocol) return peer;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), 0);
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

}  // namespace

// Takes each connection as a bare descriptor, before Qt makes a socket object of it.
class Waiter::Server : public QTcpServer {
public:
    std::function<void(int)> onConnection;

protected:
    void incomingConnection(qintptr fd) override { onConnection(static_cast<int>(fd)); }
};

Waiter::Waiter(QObject* parent)
    : QObject(parent), m_server(std::make_unique<Server>()),
      m_strangers([this](const QString& peer, int count) { emit turnedAway(Refusal::Stranger, peer, count); }),
      m_wrong([this](const QString& peer, int count) { emit turnedAway(Refusal::WrongCode, peer, count); }),
      m_older([this](const QString& peer, int count) { emit turnedAway(Refusal::Older, peer, count); }) {
    m_server->onConnection = [this](int fd) { incoming(fd, peerOf(fd), nullptr); };
}

Waiter::~Waiter() { closeGreetings(); }

void Waiter::take(int fd, const QString& peer, std::shared_ptr<void> carrier) {
    incoming(fd, peer, std::move(carrier));
}

void Waiter::incoming(int fd, const QString& peer, std::shared_ptr<void> carrier) {
    if (!m_server->isListening()) {
        ::close(fd);  // a second peer in the same instant: only the first is invited
        return;
    }
    prepareSocket(fd);
    if (!m_ours) {
        m_server->close();
        emit arrived(Connection{fd, peer, std::nullopt, std::move(carrier)});
        return;
    }
    const QString key = slowedKey(peer);
    const auto wait = m_wrongCodes.wait(key.toStdString(), WrongCodes::Clock::now());
    if (wait.count() > 0 && heldBack(key)) {
        ::close(fd);  // one connection at a time from an address slowed down
        return;
    }
    if (m_greetings.size() >= kMostGreetings || !sayLine(fd, greetingLine(*m_ours))) {
        ::close(fd);
        return m_strangers.add(peer);
    }
    Caller& caller = m_greetings.emplace(fd, Caller{peer, std::move(carrier), nullptr, nullptr}).first->second;
    if (wait.count() == 0) return watch(fd);
    // Its greeting waits in the socket meanwhile; the peer waits for an answer with no limit.
    caller.held = std::make_unique<QTimer>();
    caller.held->setSingleShot(true);
    connect(caller.held.get(), &QTimer::timeout, this, [this, fd] { watch(fd); });
    caller.held->start(wait);
}

void Waiter::watch(int fd) {
    // A slow link takes its round trip twice: our greeting there, its own back.
    const auto within = std::chrono::milliseconds(kGreetingTime) + 2 * roundTrip(fd);
    m_greetings.at(fd).watch = std::make_unique<LineWatch>(
        fd, hearGreeting, within, [this, fd](LineWatch::Outcome outcome, const std::string& line) {
            heard(fd, outcome, line);
        });
}

bool Waiter::heldBack(const QString& key) const {
    return std::any_of(m_greetings.begin(), m_greetings.end(),
                       [&key](const auto& entry) { return entry.second.held && slowedKey(entry.second.peer) == key; });
}

void Waiter::heard(int fd, LineWatch::Outcome outcome, const std::string& line) {
    const auto caller = m_greetings.find(fd);
    Connection c{fd, caller->second.peer, outcome == LineWatch::Outcome::Line ? parseGreeting(line) : std::nullopt,
                 caller->second.carrier};
    m_greetings.erase(caller);
    if (!c.greeting) {
        ::close(fd);
        // The cable's words in place of a greeting: a launcher playing raw, no stranger.
        if (outcome == LineWatch::Outcome::Foreign && beginsWithCable(line)) return m_older.add(c.peer);
        return m_strangers.add(c.peer);
    }
    if (!m_code.empty() && !sameCode(c.greeting->code, m_code)) {
        sayLine(fd, answerLine(Answer::WrongCode));
        ::close(fd);
        m_wrongCodes.wrong(slowedKey(c.peer).toStdString(), WrongCodes::Clock::now());
        return m_wrong.add(c.peer);
    }
    // The player decides about this one before anyone else may come.
    m_server->close();
    closeGreetings();
    emit arrived(c);
}

void Waiter::closeGreetings() {
    for (auto& [fd, caller] : m_greetings) {
        caller.watch.reset();  // before its descriptor goes
        caller.held.reset();
        ::close(fd);
    }
    m_greetings.clear();
}

std::optional<ListenFailure> Waiter::listen(const QString& address, quint16 port) {
    stop();
    using Why = ListenFailure::Why;
    QHostAddress host(QHostAddress::Any);
    if (!address.isEmpty() && !host.setAddress(address)) return ListenFailure{Why::NotAnAddress, address, port, {}};
    if (m_server->listen(host, port)) return std::nullopt;
    switch (m_server->serverError()) {
    case QAbstractSocket::AddressInUseError:
        return ListenFailure{Why::PortInUse, address, port, {}};
    case QAbstractSocket::SocketAccessError:
        return ListenFailure{Why::NoPermission, address, port, {}};
    case QAbstractSocket::SocketAddressNotAvailableError:
        return ListenFailure{Why::AddressNotHere, address, port, {}};
    default:
        return ListenFailure{Why::Other, address, port, m_server->errorString()};
    }
}

void Waiter::stop() {
    m_server->close();
    closeGreetings();
}

bool Waiter::listening() const { return m_server->isListening(); }

}  // namespace network::peer

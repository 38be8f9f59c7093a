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

QString waitingText(quint16 port, const QStringList& addresses) {
    return QStringLiteral("Esperando a otro jugador en el puerto TCP %1 (%2)...")
        .arg(port)
        .arg(addresses.isEmpty() ? QStringLiteral("este ordenador no tiene dirección en la red")
                                 : addresses.join(QStringLiteral(", ")));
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

QString describedPeer(const Connection& c) {
    if (!c.greeting) return c.peer;
    // The fields are letters, digits and a few signs only: no markup, no control characters.
    return QStringLiteral("%1 (%2 %3)")
        .arg(c.peer, QString::fromStdString(c.greeting->build), QString::fromStdString(c.greeting->version));
}

void answer(const Connection& c, Answer a) {
    if (c.greeting) sayLine(c.fd, answerLine(a));  // a peer already gone hears nothing, and needs not
}

QString turnedAwayText(const QString& peer, int count) {
    if (count == 1)
        return QStringLiteral("Se ha cerrado una conexión de %1 que no era de otro duplinca-red; se sigue esperando.")
            .arg(peer);
    return QStringLiteral("Se han cerrado %1 conexiones más que no eran de otro duplinca-red (la última, de %2); "
                          "se sigue esperando.")
        .arg(count)
        .arg(peer);
}

QString wrongCodeText(const QString& peer, int count) {
    if (count == 1)
        return QStringLiteral("Se ha rechazado a %1: no ha dado el código de la partida; se sigue esperando.").arg(peer);
    return QStringLiteral("Se han rechazado %1 conexiones más que no han dado el código de la partida (la última, "
                          "de %2); se sigue esperando.")
        .arg(count)
        .arg(peer);
}

QString codeRefusedText(bool gaveOne) {
    return gaveOne ? QStringLiteral("El código de la partida no es el que espera el otro jugador.")
                   : QStringLiteral("La partida pide un código: pídeselo al otro jugador y escríbelo.");
}

Tally::Tally(Text text, std::function<void(const QString&)> tell) : m_text(text), m_tell(std::move(tell)) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kStrangersQuiet);
    QObject::connect(&m_quiet, &QTimer::timeout, [this] {
        if (m_untold == 0) return;
        m_tell(m_text(m_last, std::exchange(m_untold, 0)));
        m_quiet.start();
    });
}

void Tally::add(const QString& peer) {
    if (m_quiet.isActive()) {
        ++m_untold;
        m_last = peer;
        return;
    }
    m_tell(m_text(peer, 1));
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
      m_strangers(turnedAwayText, [this](const QString& text) { emit turnedAway(text); }),
      m_wrong(wrongCodeText, [this](const QString& text) { emit turnedAway(text); }) {
    m_server->onConnection = [this](int fd) { incoming(fd); };
}

Waiter::~Waiter() { closeGreetings(); }

void Waiter::incoming(int fd) {
    if (!m_server->isListening()) {
        ::close(fd);  // a second peer in the same instant: only the first is invited
        return;
    }
    prepareSocket(fd);
    if (!m_ours) {
        m_server->close();
        emit arrived(Connection{fd, peerOf(fd), std::nullopt});
        return;
    }
    const QString peer = peerOf(fd), key = slowedKey(peer);
    const auto wait = m_wrongCodes.wait(key.toStdString(), WrongCodes::Clock::now());
    if (wait.count() > 0 && heldBack(key)) {
        ::close(fd);  // one connection at a time from an address slowed down
        return;
    }
    if (m_greetings.size() >= kMostGreetings || !sayLine(fd, greetingLine(*m_ours))) {
        ::close(fd);
        return m_strangers.add(peer);
    }
    Caller& caller = m_greetings.emplace(fd, Caller{peer, nullptr, nullptr}).first->second;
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
            heard(fd, outcome == LineWatch::Outcome::Line ? line : "");
        });
}

bool Waiter::heldBack(const QString& key) const {
    return std::any_of(m_greetings.begin(), m_greetings.end(),
                       [&key](const auto& entry) { return entry.second.held && slowedKey(entry.second.peer) == key; });
}

void Waiter::heard(int fd, const std::string& line) {
    const auto caller = m_greetings.find(fd);
    Connection c{fd, caller->second.peer, parseGreeting(line)};
    m_greetings.erase(caller);
    if (!c.greeting) {
        ::close(fd);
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

QString Waiter::listen(const QString& address, quint16 port) {
    stop();
    QHostAddress host(QHostAddress::Any);
    if (!address.isEmpty() && !host.setAddress(address))
        return QStringLiteral("«%1» no es una dirección IPv4 ni IPv6.").arg(address);
    if (m_server->listen(host, port)) return {};
    switch (m_server->serverError()) {
    case QAbstractSocket::AddressInUseError:
        return QStringLiteral("El puerto %1 ya está en uso en este ordenador (¿hay otra partida esperando?).").arg(port);
    case QAbstractSocket::SocketAccessError:
        return QStringLiteral("No hay permiso para usar el puerto %1 (los puertos por debajo de 1024 son del sistema).")
            .arg(port);
    case QAbstractSocket::SocketAddressNotAvailableError:
        return QStringLiteral("La dirección %1 no es de este ordenador.").arg(address);
    default:
        return QStringLiteral("No se puede esperar en el puerto %1: %2.").arg(port).arg(m_server->errorString());
    }
}

void Waiter::stop() {
    m_server->close();
    closeGreetings();
}

bool Waiter::listening() const { return m_server->isListening(); }

Joiner::Joiner(QObject* parent) : QObject(parent) {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kConnectTimeout);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("%1 no contesta: se esperó %2 s.").arg(m_host).arg(kConnectTimeout.count()));
    });
    connect(&m_socket, &QTcpSocket::connected, this, &Joiner::reached);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        const QString where = QStringLiteral("%1 (puerto %2)").arg(m_host).arg(m_port);
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return fail(QStringLiteral("%1 rechazó la conexión: allí no espera ninguna partida.").arg(where));
        case QAbstractSocket::HostNotFoundError:
            return fail(QStringLiteral("No se encuentra ningún ordenador llamado «%1».").arg(m_host));
        case QAbstractSocket::NetworkError:
            return fail(QStringLiteral("No hay ruta hasta %1: la red no llega a ese ordenador.").arg(where));
        case QAbstractSocket::SocketTimeoutError:
            return fail(QStringLiteral("%1 no contesta.").arg(where));
        default:
            return fail(QStringLiteral("No se pudo conectar con %1: %2.").arg(where, m_socket.errorString()));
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
        emit failed(QStringLiteral("No se pudo conectar con %1: no quedan descriptores libres.").arg(m_host));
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
        return fail(QStringLiteral("%1 (puerto %2) cerró la conexión sin empezar la partida.").arg(m_host).arg(m_port));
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
    if (said == Answer::WrongCode) return emit turnedDown(codeRefusedText(!m_ours.code.empty()));
    if (outcome == LineWatch::Outcome::Foreign)
        return fail(QStringLiteral("%1 (puerto %2) no contestó como una partida de duplinca-red.").arg(m_host).arg(m_port));
    emit turnedDown(said == Answer::Reject ? QStringLiteral("El otro jugador no ha aceptado la partida.")
                                           : QStringLiteral("El otro jugador ha cancelado la partida."));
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

void Joiner::fail(const QString& why) {
    m_timeout.stop();
    m_socket.abort();
    // Some failures (no route) come from inside connectToHost(): the caller hears of them
    // from its event loop, as of every other.
    QMetaObject::invokeMethod(this, [this, why] { emit failed(why); }, Qt::QueuedConnection);
}

}  // namespace network::peer

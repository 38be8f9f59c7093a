// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QNetworkInterface>
#include <algorithm>
#include <cstdlib>

namespace network {

// Brings two machines together over one TCP connection and hands it on as a bare descriptor with
// the peer's address. Waiter listens, takes the first connection and closes its listener; Joiner
// connects outwards under a timer, duplicates the descriptor and lets Qt's socket go. Both pass
// the descriptor through prepareSocket before they emit the Connection. What goes wrong is told in
// Spanish: Waiter::listen returns the text, Joiner emits it.
std::chrono::seconds deadPeerTime() {
    if (const char* text = std::getenv("DUPLINCA_RED_DEAD_PEER_SECONDS")) {
        const long seconds = std::strtol(text, nullptr, 10);
        // Text without a number reads as 0 and gets the default, like anything else outside 5 to
        // 30. The lower bound also keeps the fifth that prepareSocket takes at one whole second or
        // more.
        if (seconds >= 5 && seconds <= 30) return std::chrono::seconds(seconds);
    }
    return std::chrono::seconds(30);
}

void prepareSocket(int fd) {
    // Silent for a fifth of the time, then four probes a fifth apart; the user timeout covers
    // the case where our own bytes wait unacknowledged, which keepalive does not.
    const int total = static_cast<int>(deadPeerTime().count());
    // For 30 s the step is 6: 6 s of silence and four probes 6 s apart make 30. The division
    // rounds down, so 7 s gives a step of 1 and 5 s in all.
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
            // The interface flags do not rule these out: a link-local address can sit on an
            // ordinary interface beside the ones worth showing.
            if (a.isLoopback() || a.isLinkLocal()) continue;
            found << a.toString();
        }
    }
    // IPv4 first: the shorter to type.
    std::stable_sort(found.begin(), found.end(), [](const QString& x, const QString& y) {
        // Only IPv6 text holds a colon. Two addresses of one family count as equal, and the stable
        // sort leaves them in the order found.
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

// Takes each connection as a bare descriptor, before Qt makes a socket object of it.
class Waiter::Server : public QTcpServer {
public:
    // Must be set before the server listens, since calling an empty std::function throws; Waiter's
    // constructor does it.
    std::function<void(int)> onConnection;

protected:
    // The base version is not called, so Qt queues no socket and the descriptor is the callback's
    // to close or hand on.
    void incomingConnection(qintptr fd) override { onConnection(static_cast<int>(fd)); }
};

Waiter::Waiter(QObject* parent) : QObject(parent), m_server(std::make_unique<Server>()) {
    m_server->onConnection = [this](int fd) {
        if (!m_server->isListening()) {
            ::close(fd);  // a second peer in the same instant: only the first is invited
            return;
        }
        // Closed before arrived is emitted: a receiver finds listening() false, and the check
        // above turns away whatever still comes in.
        m_server->close();
        prepareSocket(fd);
        emit arrived(Connection{fd, peerOf(fd)});
    };
}

// Defined here because Server is a complete type only in this file, and unique_ptr needs that to
// delete it.
Waiter::~Waiter() = default;

// Drops any earlier listening first, so a second call replaces the address and port. An empty
// result means success.
QString Waiter::listen(const QString& address, quint16 port) {
    m_server->close();
    QHostAddress host(QHostAddress::Any);
    // The address is parsed, not looked up, so a host name gets this answer too.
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

void Waiter::stop() { m_server->close(); }

bool Waiter::listening() const { return m_server->isListening(); }

Joiner::Joiner(QObject* parent) : QObject(parent) {
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kConnectTimeout);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("%1 no contesta: se esperó %2 s.").arg(m_host).arg(kConnectTimeout.count()));
    });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        // connecting() reads this timer, so it is already false when a receiver of connected or
        // failed runs.
        m_timeout.stop();
        // The cable takes its own copy; Qt's socket object goes without shutting the connection.
        const int fd = ::dup(static_cast<int>(m_socket.socketDescriptor()));
        // The duplicate has to exist by now: abort() closes Qt's descriptor, and the copy alone
        // keeps the connection open.
        m_socket.abort();
        if (fd < 0) {
            emit failed(QStringLiteral("No se pudo conectar con %1: no quedan descriptores libres.").arg(m_host));
            return;
        }
        prepareSocket(fd);
        emit connected(Connection{fd, peerOf(fd)});
    });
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

void Joiner::connectTo(const QString& host, quint16 port) {
    m_socket.abort();
    m_host = host;
    m_port = port;
    // Started before connectToHost(), which may fail at once and have fail() stop the timer.
    // Started afterwards, it would run on and report a second failure. The 10 s also cover the
    // name lookup.
    m_timeout.start();
    m_socket.connectToHost(host, port);
}

void Joiner::cancel() {
    m_timeout.stop();
    m_socket.abort();
}

// Ends the attempt before telling of it, so the timer cannot report the same attempt again. The
// queued call holds its own copy of the reason, and Qt discards it if the Joiner is destroyed
// first.
void Joiner::fail(const QString& why) {
    m_timeout.stop();
    m_socket.abort();
    // Some failures (no route) come from inside connectToHost(): the caller hears of them
    // from its event loop, as of every other.
    QMetaObject::invokeMethod(this, [this, why] { emit failed(why); }, Qt::QueuedConnection);
}

}  // namespace network

// SPDX-License-Identifier: GPL-3.0-or-later
// The network launcher's way to another machine, on Qt Network: waiting for one peer, joining
// one, and the socket settings that notice a dead peer. What it hands on is a plain connected
// socket, which the cable then pumps; nothing here reads from it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace network {

// A connected TCP socket, owned by whoever takes it, and the peer's address as a player reads it.
struct Connection {
    int fd = -1;
    QString peer;
};

inline constexpr std::chrono::seconds kConnectTimeout{10};

// How long a peer may stay silent, its machine gone, before the connection counts as lost:
// about 30 s. Only the tests shorten it, through DUPLINCA_RED_DEAD_PEER_SECONDS (at least 5).
std::chrono::seconds deadPeerTime();

// Keepalive and a user timeout that notice a dead peer within deadPeerTime(), and no delay
// for small writes: the cable writes a byte at a time.
void prepareSocket(int fd);

// This machine's addresses that another machine could join, IPv4 and IPv6, without the
// loopback and link-local addresses.
QStringList localAddresses();

// What a waiting game tells its player: the port, and the addresses another machine joins.
QString waitingText(quint16 port, const QStringList& addresses);

// Waits for one peer: listens only while waiting and stops at the first connection; another
// that comes in the same instant is closed at once.
class Waiter : public QObject {
    Q_OBJECT
public:
    explicit Waiter(QObject* parent = nullptr);
    ~Waiter() override;

    // Listens on `address` (every address when empty) and `port`; a Spanish reason when it cannot.
    QString listen(const QString& address, quint16 port);
    void stop();
    bool listening() const;

signals:
    // The listener is closed by now; the receiver owns the connection.
    void arrived(const network::Connection& connection);

private:
    class Server;
    std::unique_ptr<Server> m_server;
};

// Joins a waiting game: the name is looked up, each of its addresses tried, and the attempt
// given up after kConnectTimeout.
class Joiner : public QObject {
    Q_OBJECT
public:
    explicit Joiner(QObject* parent = nullptr);

    void connectTo(const QString& host, quint16 port);
    void cancel();
    bool connecting() const { return m_timeout.isActive(); }

signals:
    void connected(const network::Connection& connection);
    // Why, in Spanish: refused, no route, name not found, no answer. Always from the event
    // loop, never from inside connectTo().
    void failed(const QString& why);

private:
    void fail(const QString& why);

    QTcpSocket m_socket;
    QTimer m_timeout;
    QString m_host;
    quint16 m_port = 0;
};

// The peer's address of a connected socket, an IPv4 address mapped into IPv6 shown as IPv4.
QString peerOf(int fd);

}  // namespace network

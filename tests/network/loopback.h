// SPDX-License-Identifier: GPL-3.0-or-later
// What the network tests share: ports and peers on the loopback only, and waits bounded in time.
#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace network {

// True when the tests run in a network namespace of their own (see main.cpp): only there may a
// dialog wait on every address, since no other machine can see it.
bool inPrivateNetwork();

inline constexpr int kWaitMs = 10000;

template <typename Condition>
bool eventually(Condition condition) {
    return QTest::qWaitFor(condition, kWaitMs);
}

// A port nothing listens on at the moment.
inline quint16 freePort(const QString& address) {
    QTcpServer probe;
    if (!probe.listen(QHostAddress(address), 0)) return 0;
    return probe.serverPort();
}

// A peer of the test's own, as another machine's launcher would connect.
struct Peer {
    QTcpSocket socket;
    Peer(const QString& address, quint16 port) { socket.connectToHost(address, port); }
    // From this address of the machine (127.0.0.2, say): another peer, as the waiter counts them.
    Peer(const QString& address, quint16 port, const QString& from) {
        socket.bind(QHostAddress(from));
        socket.connectToHost(address, port);
    }
    bool connected() { return eventually([this] { return socket.state() == QAbstractSocket::ConnectedState; }); }
    // The other end closed the connection, or never took it.
    bool closed() { return eventually([this] { return socket.state() == QAbstractSocket::UnconnectedState; }); }
    bool refused() { return closed() && socket.error() == QAbstractSocket::ConnectionRefusedError; }

    // As another machine's launcher: hears the waiting side's greeting, a whole line of its own,
    // and greets back as Zelpo, `after` in the same write (the cable's first bytes, say).
    bool greets(const QByteArray& after = {}) {
        if (!connected() || !eventually([this] { return socket.canReadLine(); })) return false;
        heardGreeting = socket.readLine();
        socket.write(kZelpoGreeting + after);
        return socket.flush();
    }
    // What came after the greeting, once it has come (an answer, say).
    QByteArray next(qsizetype size) {
        eventually([&] { return socket.bytesAvailable() >= size; });
        return socket.read(size);
    }

    static inline const QByteArray kZelpoGreeting = "duplinca-red/1 1.00 Zelpo rev=2\n";
    QByteArray heardGreeting;
};

}  // namespace network

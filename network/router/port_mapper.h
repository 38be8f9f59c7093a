// SPDX-License-Identifier: GPL-3.0-or-later
// Asks the home router to forward the waiting game's TCP port to this machine (UPnP IGD, else
// NAT-PMP), in the background, for as long as the game waits or plays; removes the mapping when
// asked, and when destroyed.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>

namespace network::router {

// What the router says of the way in from the internet, each part checked.
struct MappedPort {
    QHostAddress outside;        // the router's outside address, as it reports it
    quint16 port = 0;            // the port on it that reaches this machine's game
    bool internetAddress = true; // false: a private or shared address (another router, a carrier's NAT)
    QString how;                 // "UPnP" or "NAT-PMP"
};

// Whether an IPv4 address (host order) is one of the internet's: not private, shared,
// loopback, link-local, multicast or otherwise reserved. The documentation ranges count as
// the internet only with `documentationIsInternet`, which the tests' labs need.
bool internetAddress(std::uint32_t ipv4, bool documentationIsInternet);
// The same for an address a router reported; the documentation ranges count as the internet
// only when DUPLINCA_RED_TEST_INTERNET=1.
bool internetAddress(const QHostAddress& address);

// How long the router keeps a mapping unless it is renewed: an hour. Only the tests shorten it,
// through DUPLINCA_RED_LEASE_SECONDS (at least 30).
std::chrono::seconds leaseTime();

// What the terminal says of the way in: the address and port, and when that address is not
// the internet's, that the game may not be reachable and what to do.
QString wayInText(const MappedPort& mapping);
// What the terminal says when no router mapped the port, `why` the reason unavailable() gave.
QString noRouterText(const QString& why, quint16 port);

class PortMapper : public QObject {
    Q_OBJECT
public:
    explicit PortMapper(QObject* parent = nullptr);
    ~PortMapper() override;  // removes the mapping, if any

    // Asks for `port` (TCP) to be forwarded to this machine; never blocks the caller. The
    // mapping is renewed until release() or stop(). A mapping asked for before is removed
    // first, in the background: the dialog asks again for each port its page waits on.
    void start(quint16 port);
    // Has the mapping removed in the background (the dialog's player went back); nothing more
    // is signalled of it.
    void release();
    // Removes every mapping now (the game ended, the player cancelled, a stop signal); waits
    // for the router's answers, a few seconds at most.
    void stop();

signals:
    void mapped(const network::router::MappedPort& mapping);
    // No router would map the port: why, in Spanish, for one line on the terminal or the page.
    void unavailable(const QString& why);

private:
    struct Run;
    // One run of the background thread: map, renew, remove.
    void work(quint16 port, unsigned run, Run& asked);

    struct Private;
    std::unique_ptr<Private> m_d;
};

}  // namespace network::router

// SPDX-License-Identifier: GPL-3.0-or-later
// Asks the home router to forward the waiting game's TCP port to this machine (UPnP IGD and
// NAT-PMP), in the background, for as long as the game waits or plays; removes the mapping when
// asked, and when destroyed.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace network::router {

// What the router says of the way in from the internet, each part checked.
struct MappedPort {
    QHostAddress outside;        // the router's outside address, as it reports it
    quint16 port = 0;            // the port on it that reaches this machine's game
    bool internetAddress = true; // false: a private or shared address (another router, a carrier's NAT)
    QString how;                 // "UPnP" or "NAT-PMP"
    bool operator==(const MappedPort&) const = default;
};

// Whether an outside address a router reported is one of the internet's: IPv4, and not
// private, shared, loopback, link-local, multicast or otherwise reserved (network/address knows
// the ranges). The documentation ranges count as the internet only when
// DUPLINCA_RED_TEST_INTERNET=1, which the tests' labs need.
bool internetAddress(const QHostAddress& outside);

// Whether an IPv4 address (host order) can name one host outside: unicast, neither loopback nor
// unspecified. A router that reports another has no outside address to give.
bool hostAddress(std::uint32_t ipv4);

// How long the router keeps a mapping unless it is renewed: an hour. Only the tests shorten it,
// through DUPLINCA_RED_LEASE_SECONDS (at least 30).
std::chrono::seconds leaseTime();
// How often the router is asked whether it still maps the port (a restarted router has lost
// it): every minute. Only the tests shorten it, through DUPLINCA_RED_CHECK_SECONDS (at least 1).
std::chrono::seconds checkTime();

// Why a router did not map the port: no router to ask, or what each way of asking met.
struct Trouble {
    enum class Why {
        NoGateway,             // no default gateway: no router on this machine's network
        UpnpSilent,            // no router answered by UPnP
        UpnpNotConnected,      // none of those that answered is connected
        UpnpNoLocalAddress,    // the UPnP router gave no address of this machine
        UpnpNoOutsideAddress,  // the UPnP router gave no outside address (detail: the one it gave, if any)
        UpnpTooSlow,           // the UPnP router did not answer in time
        UpnpRefused,           // the UPnP router did not map it (detail: the library's words)
        NatPmpSilent,          // no router answered by NAT-PMP
        NatPmpNoOutsideAddress,  // the NAT-PMP router gave no outside address (detail: the one it gave)
        NatPmpRefused,         // the NAT-PMP router did not map it
    };
    Why why;
    QString detail = {};
    bool operator==(const Trouble&) const = default;
};
// NoGateway alone, or UPnP's trouble then NAT-PMP's.
struct Unmapped {
    std::vector<Trouble> troubles;
    bool lost = false;  // the port was mapped, and the router no longer maps it
};

class PortMapper : public QObject {
    Q_OBJECT
public:
    explicit PortMapper(QObject* parent = nullptr);
    ~PortMapper() override;  // removes the mapping, if any

    // Asks for `port` (TCP) to be forwarded to this machine, by UPnP and NAT-PMP side by side
    // (the first that maps it is kept); never blocks the caller. The router is asked again at
    // each check whether it still maps it, and it is mapped again when it does not, until
    // release() or stop(). A mapping asked for before is removed first, in the background: the
    // dialog asks again for each port its page waits on.
    void start(quint16 port);
    // Has the mapping removed in the background (the dialog's player went back); nothing more
    // is signalled of it.
    void release();
    // Removes every mapping now (the game ended, the player cancelled, a stop signal), waiting
    // for the router's answer less than a second: a router that does not answer by then keeps
    // the mapping until its lease runs out. Router calls still under way are left to end on
    // their own threads, which the program does not wait for.
    void stop();

signals:
    // The port is mapped, or mapped again on another outside port.
    void mapped(const network::router::MappedPort& mapping);
    // No router would map the port, for what reasons; said again only after a mapping was lost.
    void unavailable(const network::router::Unmapped& why);

private:
    struct Run;
    // One run of the background thread: map, check and map again, remove.
    void work(quint16 port, unsigned run, Run& asked);
    void tell(unsigned run, const MappedPort& mapping);
    void tell(unsigned run, const Unmapped& why);

    struct Private;
    std::unique_ptr<Private> m_d;
};

}  // namespace network::router

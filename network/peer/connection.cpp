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
#include "network/peer/admission/peer_address.h"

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

}  // namespace network::peer

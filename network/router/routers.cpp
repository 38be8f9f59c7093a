// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/router/routers.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <miniupnpc/upnperrors.h>
#include <natpmp.h>
#include <sys/select.h>

#include <QByteArray>
#include <cstring>

namespace network::router {
namespace {

constexpr int kDiscoveryMs = 2000;  // a router on the local network answers within milliseconds
constexpr auto kNatPmpTime = std::chrono::milliseconds(2000);
constexpr const char* kDescription = "Duplinca";
// UPnP's errors met when asking for a port (strupnperror's names).
constexpr int kConflict = 718, kOnlyPermanentLeases = 725;
// Outside ports tried after a taken one where the router has no any-port request (IGD 1).
constexpr int kOtherPorts = 8;

// A router's outside address, if it is one that can name a host outside.
std::optional<QHostAddress> outsideIpv4(quint32 value) {
    if (!hostAddress(value)) return std::nullopt;
    return QHostAddress(value);
}

// A router's text as an IPv4 address, if it is one.
std::optional<QHostAddress> parsedIpv4(const char* text, std::size_t size) {
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(text, static_cast<qsizetype>(::strnlen(text, size)))) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return address;
}

// Why an outside address was not taken: said with the address when it was one.
Trouble badOutside(Trouble::Why why, const std::optional<QHostAddress>& given) {
    return {why, given ? given->toString() : QString()};
}

std::optional<MappedPort> wayIn(const QHostAddress& outside, unsigned port, const char* how) {
    if (port < 1 || port > 65535) return std::nullopt;
    return MappedPort{outside, static_cast<quint16>(port), internetAddress(outside), QString::fromLatin1(how)};
}

class Upnp : public Router {
public:
    ~Upnp() override { FreeUPNPUrls(&m_urls); }

    bool find(Trouble& why) {
        int error = 0;
        // Every kind of gateway searched for at once, and answers awaited once: the library's
        // own search waits two seconds for each kind in turn.
        static const char* const kinds[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                            "urn:schemas-upnp-org:device:InternetGatewayDevice:2",
                                            "urn:schemas-upnp-org:service:WANIPConnection:1",
                                            "urn:schemas-upnp-org:service:WANIPConnection:2",
                                            "urn:schemas-upnp-org:service:WANPPPConnection:1", nullptr};
        UPNPDev* devices = upnpDiscoverDevices(kinds, kDiscoveryMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error, 1);
        if (!devices) {
            why = {Trouble::Why::UpnpSilent};
            return false;
        }
        // 2: connected, but its outside address is a reserved one; the mapping may still be
        // of use (another router in front), which the way in then says.
        const int found = UPNP_GetValidIGD(devices, &m_urls, &m_data, m_lan, sizeof m_lan);
        freeUPNPDevlist(devices);
        if (found != 1 && found != 2) {
            why = {Trouble::Why::UpnpNotConnected};
            return false;
        }
        const auto lan = parsedIpv4(m_lan, sizeof m_lan);
        if (!lan || !hostAddress(lan->toIPv4Address())) {
            why = {Trouble::Why::UpnpNoLocalAddress};
            return false;
        }
        return true;
    }

    std::optional<MappedPort> map(quint16 port, quint16 wanted, std::chrono::seconds lease, Trouble& why) override {
        char outsideText[40] = {};
        const int asked = UPNP_GetExternalIPAddress(m_urls.controlURL, m_data.first.servicetype, outsideText);
        const auto given = asked == UPNPCOMMAND_SUCCESS ? parsedIpv4(outsideText, sizeof outsideText) : std::nullopt;
        const auto outside = given ? outsideIpv4(given->toIPv4Address()) : std::nullopt;
        if (!outside) {
            why = badOutside(Trouble::Why::UpnpNoOutsideAddress, given);
            return std::nullopt;
        }
        int done = 0;
        const quint16 mapped = add(port, wanted, QByteArray::number(qint64(lease.count())), done);
        if (done != UPNPCOMMAND_SUCCESS) {
            why = {Trouble::Why::UpnpRefused, QString::fromLatin1(strupnperror(done))};
            return std::nullopt;
        }
        return wayIn(*outside, mapped, "UPnP");
    }

    void unmap(quint16, quint16 outside) override {
        UPNP_DeletePortMapping(m_urls.controlURL, m_data.first.servicetype, QByteArray::number(outside), "TCP", nullptr);
    }

private:
    // The outside port mapped: `wanted`, else the one the router gives for any port, else the
    // first free of the next few.
    quint16 add(quint16 port, quint16 wanted, const QByteArray& seconds, int& done) {
        done = addOne(port, wanted, m_permanent ? "0" : seconds);
        if (done == kOnlyPermanentLeases && !m_permanent) {
            m_permanent = true;  // removed at the end still
            done = addOne(port, wanted, "0");
        }
        if (done != kConflict) return wanted;
        char given[6] = {};
        const QByteArray number = QByteArray::number(wanted);
        done = UPNP_AddAnyPortMapping(m_urls.controlURL, m_data.first.servicetype, number, QByteArray::number(port),
                                      m_lan, kDescription, "TCP", nullptr, m_permanent ? "0" : seconds.constData(),
                                      given);
        const int any = QByteArray(given, static_cast<qsizetype>(::strnlen(given, sizeof given))).toInt();
        if (done == UPNPCOMMAND_SUCCESS && any > 0 && any <= 65535) return static_cast<quint16>(any);
        for (int next = wanted + 1; next <= std::min(65535, wanted + kOtherPorts); ++next) {
            done = addOne(port, static_cast<quint16>(next), m_permanent ? "0" : seconds);
            if (done != kConflict) return static_cast<quint16>(next);
        }
        return wanted;
    }

    int addOne(quint16 port, quint16 outside, const QByteArray& seconds) {
        return UPNP_AddPortMapping(m_urls.controlURL, m_data.first.servicetype, QByteArray::number(outside),
                                   QByteArray::number(port), m_lan, kDescription, "TCP", nullptr, seconds);
    }

    UPNPUrls m_urls{};
    IGDdatas m_data{};
    char m_lan[64] = {};  // this machine's address on the router's side, as the library found it
    bool m_permanent = false;  // the router keeps no lease but a permanent one
};

class NatPmp : public Router {
public:
    ~NatPmp() override {
        if (m_open) closenatpmp(&m_natpmp);
    }

    // False when this machine has no default gateway.
    bool open() {
        m_open = initnatpmp(&m_natpmp, 0, 0) == 0;
        return m_open;
    }

    std::optional<MappedPort> map(quint16 port, quint16 wanted, std::chrono::seconds lease, Trouble& why) override {
        natpmpresp_t answer{};
        if (sendpublicaddressrequest(&m_natpmp) < 0 || !read(answer, NATPMP_RESPTYPE_PUBLICADDRESS)) {
            why = {Trouble::Why::NatPmpSilent};
            return std::nullopt;
        }
        const quint32 given = ntohl(answer.pnu.publicaddress.addr.s_addr);
        const auto outside = outsideIpv4(given);
        if (!outside) {
            why = badOutside(Trouble::Why::NatPmpNoOutsideAddress, QHostAddress(given));
            return std::nullopt;
        }
        const auto seconds = static_cast<uint32_t>(lease.count());
        if (sendnewportmappingrequest(&m_natpmp, NATPMP_PROTOCOL_TCP, port, wanted, seconds) < 0 ||
            !read(answer, NATPMP_RESPTYPE_TCPPORTMAPPING) || answer.pnu.newportmapping.lifetime == 0) {
            why = {Trouble::Why::NatPmpRefused};
            return std::nullopt;
        }
        // The router's answer names the outside port, which is another when ours is taken.
        return wayIn(*outside, answer.pnu.newportmapping.mappedpublicport, "NAT-PMP");
    }

    void unmap(quint16 port, quint16) override {
        natpmpresp_t answer{};
        if (sendnewportmappingrequest(&m_natpmp, NATPMP_PROTOCOL_TCP, port, 0, 0) >= 0)
            read(answer, NATPMP_RESPTYPE_TCPPORTMAPPING);
    }

private:
    // The answer to the request sent, within kNatPmpTime: the library resends as it waits.
    bool read(natpmpresp_t& answer, uint16_t type) {
        const auto end = std::chrono::steady_clock::now() + kNatPmpTime;
        for (int round = 0; round < 20; ++round) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(end - std::chrono::steady_clock::now());
            timeval wait{};
            if (left.count() <= 0 || getnatpmprequesttimeout(&m_natpmp, &wait) < 0) return false;
            const long most = static_cast<long>(left.count());
            if (wait.tv_sec * 1000000L + wait.tv_usec > most) wait = {most / 1000000L, most % 1000000L};
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(m_natpmp.s, &readable);
            ::select(m_natpmp.s + 1, &readable, nullptr, nullptr, &wait);
            const int got = readnatpmpresponseorretry(&m_natpmp, &answer);
            if (got == 0) return answer.type == type && answer.resultcode == 0;
            if (got != NATPMP_TRYAGAIN) return false;
        }
        return false;
    }

    natpmp_t m_natpmp{};
    bool m_open = false;
};

}  // namespace

std::shared_ptr<Router> upnpRouter(Trouble& why) {
    auto upnp = std::make_shared<Upnp>();
    if (!upnp->find(why)) return nullptr;
    return upnp;
}

std::shared_ptr<Router> natPmpRouter(Trouble& why) {
    // NAT-PMP's socket is opened towards the default gateway: without one there is no router
    // to ask, by either way.
    auto natPmp = std::make_shared<NatPmp>();
    if (!natPmp->open()) {
        why = {Trouble::Why::NoGateway};
        return nullptr;
    }
    return natPmp;
}

}  // namespace network::router

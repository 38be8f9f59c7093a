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

// An IPv4 address (host order) that names a host.
std::optional<QHostAddress> hostIpv4(quint32 value) {
    if (value == 0 || value == 0xffffffffu) return std::nullopt;
    return QHostAddress(value);
}

// A router's text as an IPv4 address, if it is one and names a host.
std::optional<QHostAddress> checkedIpv4(const char* text, std::size_t size) {
    QHostAddress address;
    if (!address.setAddress(QString::fromLatin1(text, static_cast<qsizetype>(::strnlen(text, size)))) ||
        address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return hostIpv4(address.toIPv4Address());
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
        UPNPDev* devices = upnpDiscover(kDiscoveryMs, nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2, &error);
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
        if (!checkedIpv4(m_lan, sizeof m_lan)) {
            why = {Trouble::Why::UpnpNoLocalAddress};
            return false;
        }
        return true;
    }

    std::optional<MappedPort> map(quint16 port, std::chrono::seconds lease, Trouble& why) override {
        char outsideText[40] = {};
        const int asked = UPNP_GetExternalIPAddress(m_urls.controlURL, m_data.first.servicetype, outsideText);
        const auto outside = asked == UPNPCOMMAND_SUCCESS ? checkedIpv4(outsideText, sizeof outsideText) : std::nullopt;
        if (!outside) {
            why = {Trouble::Why::UpnpNoOutsideAddress};
            return std::nullopt;
        }
        const QByteArray number = QByteArray::number(port), seconds = QByteArray::number(qint64(lease.count()));
        int done = add(number, seconds);
        if (done == 725) done = add(number, "0");  // OnlyPermanentLeasesSupported: removed at the end still
        if (done != UPNPCOMMAND_SUCCESS) {
            why = {Trouble::Why::UpnpRefused, QString::fromLatin1(strupnperror(done))};
            return std::nullopt;
        }
        return wayIn(*outside, port, "UPnP");
    }

    void unmap(quint16 port) override {
        UPNP_DeletePortMapping(m_urls.controlURL, m_data.first.servicetype, QByteArray::number(port), "TCP", nullptr);
    }

private:
    int add(const QByteArray& port, const QByteArray& seconds) {
        return UPNP_AddPortMapping(m_urls.controlURL, m_data.first.servicetype, port, port, m_lan, kDescription, "TCP",
                                   nullptr, seconds);
    }

    UPNPUrls m_urls{};
    IGDdatas m_data{};
    char m_lan[64] = {};  // this machine's address on the router's side, as the library found it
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

    std::optional<MappedPort> map(quint16 port, std::chrono::seconds lease, Trouble& why) override {
        natpmpresp_t answer{};
        if (sendpublicaddressrequest(&m_natpmp) < 0 || !read(answer, NATPMP_RESPTYPE_PUBLICADDRESS)) {
            why = {Trouble::Why::NatPmpSilent};
            return std::nullopt;
        }
        const auto outside = hostIpv4(ntohl(answer.pnu.publicaddress.addr.s_addr));
        const auto seconds = static_cast<uint32_t>(lease.count());
        if (!outside ||
            sendnewportmappingrequest(&m_natpmp, NATPMP_PROTOCOL_TCP, port, port, seconds) < 0 ||
            !read(answer, NATPMP_RESPTYPE_TCPPORTMAPPING) || answer.pnu.newportmapping.lifetime == 0) {
            why = {Trouble::Why::NatPmpRefused};
            return std::nullopt;
        }
        return wayIn(*outside, answer.pnu.newportmapping.mappedpublicport, "NAT-PMP");
    }

    void unmap(quint16 port) override {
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

std::unique_ptr<Router> mappingRouter(quint16 port, std::chrono::seconds lease, MappedPort& mapped, Unmapped& why) {
    // NAT-PMP's socket is opened towards the default gateway: without one there is no router
    // to ask, nor a UPnP search to wait two seconds for.
    Trouble upnpWhy{}, natPmpWhy{};
    auto natPmp = std::make_unique<NatPmp>();
    if (!natPmp->open()) {
        why = {{{Trouble::Why::NoGateway}}};
        return nullptr;
    }
    if (auto upnp = std::make_unique<Upnp>(); upnp->find(upnpWhy)) {
        if (auto way = upnp->map(port, lease, upnpWhy)) {
            mapped = *way;
            return upnp;
        }
    }
    if (auto way = natPmp->map(port, lease, natPmpWhy)) {
        mapped = *way;
        return natPmp;
    }
    why = {{upnpWhy, natPmpWhy}};
    return nullptr;
}

}  // namespace network::router

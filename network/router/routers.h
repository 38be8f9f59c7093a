// SPDX-License-Identifier: GPL-3.0-or-later
// The home router as the port mapper speaks to it, through Debian's libraries: UPnP IGD
// (libminiupnpc) and NAT-PMP (libnatpmp). Their calls block, and a router may answer a byte a
// second: the port mapper makes them on threads of their own and waits for each a few seconds
// at most (network/router/calls.h).
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "network/router/port_mapper.h"

namespace network::router {

// A router that answered: asked to map a port, again (a renewal, a check), or to remove it.
class Router {
public:
    virtual ~Router() = default;
    // Maps this machine's `port` (TCP) for `lease` to the outside port `wanted` or, when that
    // one is taken, to another; the way in, each part checked, or why not.
    virtual std::optional<MappedPort> map(quint16 port, quint16 wanted, std::chrono::seconds lease, Trouble& why) = 0;
    // Removes the mapping of this machine's `port` to the outside port `outside`.
    virtual void unmap(quint16 port, quint16 outside) = 0;
};

// The UPnP IGD router on this machine's network, found (its description read), or why not.
std::shared_ptr<Router> upnpRouter(Trouble& why);
// The NAT-PMP router: the default gateway; none, with NoGateway, when there is no default gateway.
std::shared_ptr<Router> natPmpRouter(Trouble& why);

}  // namespace network::router

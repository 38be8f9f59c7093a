// SPDX-License-Identifier: GPL-3.0-or-later
// The home router as the port mapper speaks to it, through Debian's libraries: UPnP IGD
// (libminiupnpc) and NAT-PMP (libnatpmp). Each call blocks for a few seconds at most; the port
// mapper calls them from its own thread.
#pragma once

#include <QString>
#include <chrono>
#include <memory>
#include <optional>

#include "network/router/port_mapper.h"

namespace network::router {

// A router that answered: asked to map a port again (a renewal) or to remove it.
class Router {
public:
    virtual ~Router() = default;
    // Maps `port` (TCP, the same outside) to this machine for `lease`; the way in, each part
    // checked, or why not.
    virtual std::optional<MappedPort> map(quint16 port, std::chrono::seconds lease, Trouble& why) = 0;
    virtual void unmap(quint16 port) = 0;
};

// The first router that maps `port`: UPnP IGD, else NAT-PMP; none, with why, when neither does.
std::unique_ptr<Router> mappingRouter(quint16 port, std::chrono::seconds lease, MappedPort& mapped, Unmapped& why);

}  // namespace network::router

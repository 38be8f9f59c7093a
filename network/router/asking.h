// SPDX-License-Identifier: GPL-3.0-or-later
// What one run of the port mapper asks of the routers, each call bounded in time and ended by a
// stop: the port mapped by UPnP and NAT-PMP side by side, mapped again at each check, removed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "network/router/calls.h"
#include "network/router/port_mapper.h"
#include "network/router/routers.h"

namespace network::router {

using Clock = std::chrono::steady_clock;

// One run: whether it was asked to stop, and its waits, which a stop ends.
class Run {
public:
    explicit Run(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    const std::shared_ptr<Shared>& shared() const { return m_shared; }
    void stop();
    bool stopping();
    // Waits until `time`; true once stopping.
    bool stoppedBefore(Clock::time_point time);
    // Waits until `ready()` holds (called under the shared lock), `time` passes or a stop.
    void waitFor(Clock::time_point time, const std::function<bool()>& ready);

private:
    std::shared_ptr<Shared> m_shared;
    bool m_stopping = false;  // under the shared lock
};

// A router that maps the port, and the way in it gave.
struct Held {
    std::shared_ptr<Router> router;
    MappedPort way;
};

// Maps `port` to the outside port `wanted` (or another, when it is taken) by both ways at once:
// the first that maps it is kept, the other let go (its mapping removed if it made one too).
// None, with why, when neither does in time or the run stops.
std::optional<Held> ask(Run& run, quint16 port, quint16 wanted, std::chrono::seconds lease, Unmapped& why);
// The same router asked to map the port again (a check, a renewal): none when it does not in time.
std::optional<Held> check(Run& run, quint16 port, const Held& held, std::chrono::seconds lease);
// Removes the mapping, waiting for the router a few seconds at most, less once the mapper stops.
void remove(Run& run, quint16 port, const Held& held);

}  // namespace network::router

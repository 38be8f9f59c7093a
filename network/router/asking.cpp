// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/router/asking.h"

namespace network::router {
namespace {

// A whole UPnP exchange (a search of two seconds, the description, the outside address, the
// mapping) and NAT-PMP's two requests take milliseconds on a router that answers at all.
constexpr auto kAskTime = std::chrono::seconds(6);
constexpr auto kCheckTime = std::chrono::seconds(4);
constexpr auto kRemoveTime = std::chrono::seconds(3);

// One way's answer: the router asked, and the way in it gave or why not.
struct Answer {
    std::shared_ptr<Router> router;
    std::optional<MappedPort> way;
    Trouble why{};
};

using AnswerCall = Call<Answer>;

// A mapping made once nobody waits for it is removed.
std::function<void(const Answer&)> undoing(quint16 port) {
    return [port](const Answer& a) {
        if (a.way) a.router->unmap(port, a.way->port);
    };
}

bool mapped(const AnswerCall& call) { return call.done() && call.result()->way; }

// Ends at `ready()`, at `time` or at the mapper's last moment for removals, not at a stop: what
// is under way is let end, a little.
void finish(Shared& shared, Clock::time_point time, const std::function<bool()>& ready) {
    std::unique_lock lock(shared.mutex);
    while (!ready()) {
        const Clock::time_point until = std::min(time, shared.removeBy);
        if (Clock::now() >= until) return;
        shared.wake.wait_until(lock, until);
    }
}

}  // namespace

void Run::stop() {
    {
        std::lock_guard lock(m_shared->mutex);
        m_stopping = true;
    }
    m_shared->wake.notify_all();
}

bool Run::stopping() {
    std::lock_guard lock(m_shared->mutex);
    return m_stopping;
}

bool Run::stoppedBefore(Clock::time_point time) {
    std::unique_lock lock(m_shared->mutex);
    return m_shared->wake.wait_until(lock, time, [this] { return m_stopping; });
}

void Run::waitFor(Clock::time_point time, const std::function<bool()>& ready) {
    std::unique_lock lock(m_shared->mutex);
    m_shared->wake.wait_until(lock, time, [&] { return m_stopping || ready(); });
}

std::optional<Held> ask(Run& run, quint16 port, quint16 wanted, std::chrono::seconds lease, Unmapped& why) {
    Trouble noGateway{};
    const std::shared_ptr<Router> natPmp = natPmpRouter(noGateway);
    if (!natPmp) {
        why = {{noGateway}};
        return std::nullopt;
    }
    AnswerCall upnp(run.shared(), [port, wanted, lease](const std::function<bool()>& stillWanted) {
        Answer a;
        a.router = upnpRouter(a.why);
        if (a.router && stillWanted()) a.way = a.router->map(port, wanted, lease, a.why);
        return a;
    }, undoing(port));
    AnswerCall nat(run.shared(), [natPmp, port, wanted, lease](const std::function<bool()>&) {
        Answer a;
        a.router = natPmp;
        a.way = natPmp->map(port, wanted, lease, a.why);
        return a;
    }, undoing(port));
    run.waitFor(Clock::now() + kAskTime, [&] { return mapped(upnp) || mapped(nat) || (upnp.done() && nat.done()); });
    std::lock_guard lock(run.shared()->mutex);
    // The first to map is kept; the other, left, removes what it maps.
    if (AnswerCall* kept = mapped(upnp) ? &upnp : mapped(nat) ? &nat : nullptr) {
        const std::optional<Answer> answer = kept->take();
        return Held{answer->router, *answer->way};
    }
    why = {{upnp.done() ? upnp.result()->why : Trouble{Trouble::Why::UpnpTooSlow},
            nat.done() ? nat.result()->why : Trouble{Trouble::Why::NatPmpSilent}}};
    return std::nullopt;
}

std::optional<Held> check(Run& run, quint16 port, const Held& held, std::chrono::seconds lease) {
    AnswerCall again(run.shared(), [held, port, lease](const std::function<bool()>&) {
        Answer a;
        a.router = held.router;
        a.way = held.router->map(port, held.way.port, lease, a.why);
        return a;
    }, undoing(port));
    finish(*run.shared(), Clock::now() + kCheckTime, [&] { return again.done(); });
    std::lock_guard lock(run.shared()->mutex);
    if (!mapped(again)) return std::nullopt;
    return Held{held.router, *again.take()->way};
}

void remove(Run& run, quint16 port, const Held& held) {
    const Call<bool> gone(run.shared(), [held, port](const std::function<bool()>&) {
        held.router->unmap(port, held.way.port);
        return true;
    });
    finish(*run.shared(), Clock::now() + kRemoveTime, [&] { return gone.done(); });
}

}  // namespace network::router

// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/router/port_mapper.h"

#include <QMetaObject>
#include <cstdlib>
#include <thread>

#include "network/address/address.h"
#include "network/router/asking.h"

namespace network::router {
namespace {

// A test hook's number of seconds, if it is set and within bounds.
std::optional<long> hookSeconds(const char* name, long least, long most) {
    const char* text = std::getenv(name);
    if (!text) return std::nullopt;
    char* end = nullptr;
    const long seconds = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || seconds < least || seconds > most) return std::nullopt;
    return seconds;
}

// How long to wait before the next check: a minute, or half the lease, so that one lost
// renewal still leaves time.
std::chrono::seconds nextCheck(std::chrono::seconds lease) { return std::min(checkTime(), lease / 2); }

// A stop's wait for the router to remove the mapping: the launcher ends within a second.
constexpr auto kStopTime = std::chrono::milliseconds(700);

}  // namespace

bool internetAddress(const QHostAddress& outside) {
    if (outside.protocol() != QAbstractSocket::IPv4Protocol) return false;
    return address::internetReaches(address::kindOf(outside.toIPv4Address()), address::documentationIsInternet());
}

bool hostAddress(std::uint32_t ipv4) {
    // This network (0/8, the unspecified address among it), loopback, multicast, and the
    // reserved range with the broadcast address at its end.
    using address::Kind;
    const Kind kind = address::kindOf(ipv4);
    return kind != Kind::Unspecified && kind != Kind::Loopback && kind != Kind::Multicast && kind != Kind::Reserved;
}

std::chrono::seconds leaseTime() {
    return std::chrono::seconds(hookSeconds("DUPLINCA_RED_LEASE_SECONDS", 30, 3600).value_or(3600));
}

std::chrono::seconds checkTime() {
    return std::chrono::seconds(hookSeconds("DUPLINCA_RED_CHECK_SECONDS", 1, 3600).value_or(60));
}

// What one run is asked (to stop), from the object's thread.
struct PortMapper::Run : router::Run {
    using router::Run::Run;
};

struct PortMapper::Private {
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::shared_ptr<Run> current;
    // The latest run's thread. Each run's thread first waits for the one before it, so that a
    // port is removed before it is asked for again, and joining the latest joins them all. The
    // router's calls are made on threads of their own: a run's thread never waits for a router
    // longer than its bounds.
    std::thread worker;
    // Counted on the object's thread at each start and release: what a released run found,
    // still queued, is dropped, so that a page waiting on another port never shows it.
    unsigned run = 0;
};

PortMapper::PortMapper(QObject* parent) : QObject(parent), m_d(std::make_unique<Private>()) {}

PortMapper::~PortMapper() { stop(); }

void PortMapper::start(quint16 port) {
    release();
    const unsigned run = m_d->run;
    m_d->current = std::make_shared<Run>(m_d->shared);
    m_d->worker = std::thread([this, port, run, asked = m_d->current, before = std::move(m_d->worker)]() mutable {
        if (before.joinable()) before.join();
        work(port, run, *asked);
    });
}

void PortMapper::release() {
    ++m_d->run;
    if (m_d->current) m_d->current->stop();
    m_d->current.reset();
}

void PortMapper::stop() {
    release();
    {
        std::lock_guard lock(m_d->shared->mutex);
        m_d->shared->removeBy = std::min(m_d->shared->removeBy, Clock::now() + kStopTime);
    }
    m_d->shared->wake.notify_all();
    if (m_d->worker.joinable()) m_d->worker.join();
    // Every run has ended: a start after this one waits for its router again as long as it may.
    std::lock_guard lock(m_d->shared->mutex);
    m_d->shared->removeBy = Clock::time_point::max();
}

// The worker's results reach the object's own thread as queued calls; those still queued when
// it is destroyed go with it.
void PortMapper::tell(unsigned run, const MappedPort& mapping) {
    QMetaObject::invokeMethod(
        this, [this, mapping, run] { if (run == m_d->run) emit mapped(mapping); }, Qt::QueuedConnection);
}

void PortMapper::tell(unsigned run, const Unmapped& why) {
    QMetaObject::invokeMethod(
        this, [this, why, run] { if (run == m_d->run) emit unavailable(why); }, Qt::QueuedConnection);
}

// Mapped, then checked at each check and mapped again (by either way, on the same outside port
// or another) when the router no longer maps it; each change said once.
void PortMapper::work(quint16 port, unsigned run, Run& asked) {
    const std::chrono::seconds lease = leaseTime();
    std::optional<Held> held;
    std::optional<MappedPort> shown;  // the way in said last
    bool saidNone = false;
    quint16 wanted = port;  // the outside port last given, asked for again after a loss
    while (!asked.stopping()) {
        if (held) held = check(asked, port, *held, lease);
        Unmapped why;
        if (!held) held = ask(asked, port, wanted, lease, why);
        if (asked.stopping()) break;
        if (held && held->way != shown) {
            wanted = held->way.port;
            tell(run, held->way);
            shown = held->way;
            saidNone = false;
        } else if (!held && !saidNone) {
            why.lost = shown.has_value();
            tell(run, why);
            shown.reset();
            saidNone = true;
        }
        if (asked.stoppedBefore(Clock::now() + nextCheck(lease))) break;
    }
    if (held) remove(asked, port, *held);
}

}  // namespace network::router

// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/router/port_mapper.h"

#include <QMetaObject>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "network/router/routers.h"

namespace network::router {
namespace {

struct Range {
    std::uint32_t first;
    int bits;
    bool documentation = false;
};

constexpr std::uint32_t ipv4(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

// Every range the internet does not route to one host of its own.
constexpr std::array<Range, 16> kReserved{{
    {ipv4(0, 0, 0, 0), 8},          {ipv4(10, 0, 0, 0), 8},        {ipv4(100, 64, 0, 0), 10},  // shared (carriers)
    {ipv4(127, 0, 0, 0), 8},        {ipv4(169, 254, 0, 0), 16},    {ipv4(172, 16, 0, 0), 12},
    {ipv4(192, 0, 0, 0), 24},       {ipv4(192, 0, 2, 0), 24, true}, {ipv4(192, 88, 99, 0), 24},
    {ipv4(192, 168, 0, 0), 16},     {ipv4(198, 18, 0, 0), 15},     {ipv4(198, 51, 100, 0), 24, true},
    {ipv4(203, 0, 113, 0), 24, true}, {ipv4(224, 0, 0, 0), 4},     {ipv4(240, 0, 0, 0), 4},
    {ipv4(255, 255, 255, 255), 32},
}};

bool within(std::uint32_t address, const Range& r) {
    const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
    return (address & mask) == r.first;
}

// How long to wait before renewing: half the lease, so that one lost renewal still leaves time.
std::chrono::seconds renewalTime(std::chrono::seconds lease) { return lease / 2; }

}  // namespace

bool internetAddress(std::uint32_t address, bool documentationIsInternet) {
    for (const Range& r : kReserved)
        if (within(address, r)) return r.documentation && documentationIsInternet;
    return true;
}

bool internetAddress(const QHostAddress& address) {
    if (address.protocol() != QAbstractSocket::IPv4Protocol) return false;
    const char* test = std::getenv("DUPLINCA_RED_TEST_INTERNET");
    return internetAddress(address.toIPv4Address(), test && std::strcmp(test, "1") == 0);
}

std::chrono::seconds leaseTime() {
    if (const char* text = std::getenv("DUPLINCA_RED_LEASE_SECONDS")) {
        const long seconds = std::strtol(text, nullptr, 10);
        if (seconds >= 30 && seconds <= 3600) return std::chrono::seconds(seconds);
    }
    return std::chrono::hours(1);
}

// What one run is asked: to stop, from the object's thread.
struct PortMapper::Run {
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;

    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
    }
    // Waits up to `time` for stop(); true once stopping.
    bool stoppedWithin(std::chrono::seconds time) {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, time, [this] { return stopping; });
    }
};

struct PortMapper::Private {
    std::shared_ptr<Run> current;
    // The latest run's thread. Each run's thread first waits for the one before it, so that a
    // port is removed before it is asked for again, and joining the latest joins them all.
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
    m_d->current = std::make_shared<Run>();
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
    if (m_d->worker.joinable()) m_d->worker.join();
}

// The worker's results reach the object's own thread as queued calls; those still queued when
// it is destroyed go with it.
void PortMapper::work(quint16 port, unsigned run, Run& asked) {
    if (asked.stoppedWithin(std::chrono::seconds(0))) return;  // released while the run before ended
    const std::chrono::seconds lease = leaseTime();
    MappedPort mapping;
    Unmapped why;
    const std::unique_ptr<Router> router = mappingRouter(port, lease, mapping, why);
    if (!router) {
        QMetaObject::invokeMethod(
            this, [this, why, run] { if (run == m_d->run) emit unavailable(why); }, Qt::QueuedConnection);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, mapping, run] { if (run == m_d->run) emit mapped(mapping); }, Qt::QueuedConnection);
    // Renewed while the game waits or plays; a renewal that fails is tried again at the next.
    Trouble renewal{};
    while (!asked.stoppedWithin(renewalTime(lease))) router->map(port, lease, renewal);
    router->unmap(port);
}

}  // namespace network::router

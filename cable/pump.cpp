// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/pump.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "cable/posix.h"

namespace cable {
namespace {

// How long a hang-up waits after the last byte has left.
constexpr std::chrono::milliseconds kSettle{100};

}  // namespace

Pump::Pump(int end0, int end1) {
    for (int e = 0; e < 2; ++e) {
        End& end = m_ends[e];
        end.fd = e == 0 ? end0 : end1;
        ::fcntl(end.fd, F_SETFL, ::fcntl(end.fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(end.fd, F_SETFD, FD_CLOEXEC);
        struct stat st {};
        end.socket = ::fstat(end.fd, &st) == 0 && S_ISSOCK(st.st_mode);
    }
}

void Pump::closeForChild() {
    for (End& end : m_ends) closeFd(end.fd);
}

void Pump::unplug(int end) {
    End& e = m_ends[end];
    closeFd(e.fd);
    e.towards = Pacer{};
    e.unwritten.clear();
    e.hangUpBy.reset();
    e.hangUpFrom = {};
}

void Pump::hangUp(int end, std::chrono::milliseconds within, Clock::time_point earliest) {
    if (!plugged(end)) return;
    End& e = m_ends[end];
    const Clock::time_point by = Clock::now() + within;
    e.hangUpFrom = std::max(e.hangUpFrom, earliest);
    e.hangUpBy = std::max(e.hangUpFrom, std::min(by, e.hangUpBy.value_or(by)));
}

bool Pump::deliver(End& end, Clock::time_point now) {
    // Nothing more is taken off the line while the end has not taken what was due: a reader
    // that stops holds the sender back instead of piling bytes up here.
    if (end.unwritten.empty()) end.unwritten = end.towards.take(now);
    while (!end.unwritten.empty()) {
        const ssize_t n = end.socket ? ::send(end.fd, end.unwritten.data(), end.unwritten.size(), MSG_NOSIGNAL)
                                     : ::write(end.fd, end.unwritten.data(), end.unwritten.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // when it has room
        if (n <= 0) return false;
        end.unwritten.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

bool Pump::deliverDue(Clock::time_point now) {
    bool unplugged = false;
    for (int to = 0; to < 2; ++to) {
        End& end = m_ends[to];
        if (end.fd < 0) continue;
        const bool alive = deliver(end, now);
        // A pty hands its last bytes to its reader a moment after they were written:
        // closing at once could take them away.
        if (end.hangUpBy && end.towards.empty() && end.unwritten.empty())
            end.hangUpBy = std::max(end.hangUpFrom, std::min(*end.hangUpBy, now + kSettle));
        if (!alive || (end.hangUpBy && now >= *end.hangUpBy)) {
            unplug(to);
            unplugged = true;
        }
    }
    return unplugged;
}

Pump::PollSet Pump::pollSet(int wakeFd) const {
    PollSet set{{{{wakeFd, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}}}, std::nullopt};
    auto sooner = [&set](Clock::time_point t) { set.until = set.until ? std::min(*set.until, t) : t; };
    for (int e = 0; e < 2; ++e) {
        const End& end = m_ends[e];
        if (end.fd < 0) continue;
        pollfd& watched = set.fds[1 + e];
        watched.fd = end.fd;
        if (takesFrom(e)) watched.events |= POLLIN;
        if (!end.unwritten.empty())
            watched.events |= POLLOUT;
        else if (const auto due = end.towards.nextDue())
            sooner(*due);
        if (end.hangUpBy) sooner(*end.hangUpBy);
    }
    return set;
}

bool Pump::await(PollSet& set, Clock::time_point now) {
    timespec wait{};
    const timespec* timeout = nullptr;
    if (set.until) {
        const auto ns = std::max<long long>(0, std::chrono::nanoseconds(*set.until - now).count());
        wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
        timeout = &wait;
    }
    if (::ppoll(set.fds.data(), set.fds.size(), timeout, nullptr) >= 0) return true;
    if (errno == EINTR) return false;
    fail("poll");
}

bool Pump::readArrived(const PollSet& set) {
    bool unplugged = false;
    for (int from = 0; from < 2; ++from) {
        const pollfd& polled = set.fds[1 + from];
        // An end the launcher unplugged at the wake is no longer the one polled.
        if (polled.fd < 0 || m_ends[from].fd != polled.fd || polled.revents == 0) continue;
        if (!takeIn(from, polled)) {
            // What came from this end before it went still goes on to the other.
            unplug(from);
            unplugged = true;
        }
    }
    return unplugged;
}

bool Pump::takesFrom(int from) const {
    const End& to = m_ends[1 - from];
    // Bytes towards an unplugged end go nowhere. A socket takes the next read once it has sent
    // the last; a full line holds the sender back (a socket never fills it: it overruns first).
    if (to.fd < 0) return true;
    return to.socket ? to.unwritten.empty() : to.towards.room() > 0;
}

bool Pump::takeIn(int from, const pollfd& polled) {
    const short got = polled.revents;
    const bool reading = polled.events & POLLIN;
    if ((got & (POLLERR | POLLNVAL)) || ((got & POLLHUP) && !reading)) return false;
    if (!reading || !(got & (POLLIN | POLLHUP))) return true;
    End& to = m_ends[1 - from];
    char buffer[Pacer::kCapacity];
    const std::size_t want = to.fd < 0 || to.socket ? sizeof buffer : std::min(sizeof buffer, to.towards.room());
    const ssize_t n = ::read(m_ends[from].fd, buffer, want);
    if (n > 0) {
        const std::string_view bytes{buffer, static_cast<std::size_t>(n)};
        if (to.fd < 0) return true;
        if (to.socket) {
            to.unwritten = bytes;  // sent as read: the next round writes it in one go
            return true;
        }
        to.towards.push(bytes, Clock::now());
        m_ends[from].overran = m_ends[from].socket && to.towards.size() > kMostHeldFromSocket;
        return !m_ends[from].overran;
    }
    // The far side is gone: a closed or dead connection, a pty nobody holds.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

void Pump::run(int wakeFd, const std::function<bool()>& wake) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (deliverDue(now) && !wake()) return;
        PollSet set = pollSet(wakeFd);
        if (!await(set, now)) continue;  // a signal: the round starts again
        if ((set.fds[0].revents & POLLIN) && !wake()) return;
        if (readArrived(set) && !wake()) return;
    }
}

}  // namespace cable

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/pump.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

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
}

void Pump::hangUp(int end, std::chrono::milliseconds within) {
    if (!plugged(end)) return;
    const Clock::time_point by = Clock::now() + within;
    m_ends[end].hangUpBy = std::min(by, m_ends[end].hangUpBy.value_or(by));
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

void Pump::run(int wakeFd, const std::function<bool()>& wake) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        bool closed = false;
        for (int to = 0; to < 2; ++to) {
            End& end = m_ends[to];
            if (end.fd < 0) continue;
            const bool alive = deliver(end, now);
            // A pty hands its last bytes to its reader a moment after they were written:
            // closing at once could take them away.
            if (end.hangUpBy && end.towards.empty() && end.unwritten.empty())
                end.hangUpBy = std::min(*end.hangUpBy, now + kSettle);
            if (!alive || (end.hangUpBy && now >= *end.hangUpBy)) {
                unplug(to);
                closed = true;
            }
        }
        if (closed && !wake()) return;

        pollfd fds[3] = {{wakeFd, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
        std::optional<Clock::time_point> next;
        auto sooner = [&next](Clock::time_point t) { next = next ? std::min(*next, t) : t; };
        for (int e = 0; e < 2; ++e) {
            const End& end = m_ends[e];
            const End& other = m_ends[1 - e];
            if (end.fd < 0) continue;
            fds[1 + e].fd = end.fd;
            // A full line holds the sender back; bytes towards an unplugged end go nowhere.
            if (other.fd < 0 || other.towards.room() > 0) fds[1 + e].events |= POLLIN;
            if (!end.unwritten.empty())
                fds[1 + e].events |= POLLOUT;
            else if (const auto due = end.towards.nextDue())
                sooner(*due);
            if (end.hangUpBy) sooner(*end.hangUpBy);
        }
        timespec wait{};
        const timespec* timeout = nullptr;
        if (next) {
            const auto ns = std::max<long long>(0, std::chrono::nanoseconds(*next - now).count());
            wait = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
            timeout = &wait;
        }
        if (::ppoll(fds, 3, timeout, nullptr) < 0) {
            if (errno == EINTR) continue;
            fail("poll");
        }
        if ((fds[0].revents & POLLIN) && !wake()) return;
        closed = false;
        for (int from = 0; from < 2; ++from) {
            const short got = fds[1 + from].revents;
            if (fds[1 + from].fd < 0 || m_ends[from].fd != fds[1 + from].fd || got == 0) continue;
            End& to = m_ends[1 - from];
            bool gone = (got & (POLLERR | POLLNVAL)) || ((got & POLLHUP) && !(fds[1 + from].events & POLLIN));
            if (!gone && (fds[1 + from].events & POLLIN) && (got & (POLLIN | POLLHUP))) {
                char buffer[512];
                const std::size_t want = to.fd < 0 ? sizeof buffer : std::min(sizeof buffer, to.towards.room());
                const ssize_t n = ::read(m_ends[from].fd, buffer, want);
                if (n > 0) {
                    if (to.fd >= 0) to.towards.push({buffer, static_cast<std::size_t>(n)}, Clock::now());
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    // The far side is gone: a closed or dead connection, a pty nobody holds.
                    gone = true;
                }
            }
            if (gone) {
                // What came from this end before it went still goes on to the other.
                unplug(from);
                closed = true;
            }
        }
        if (closed && !wake()) return;
    }
}

}  // namespace cable

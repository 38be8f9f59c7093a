// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace cable {

void Pacer::push(std::string_view bytes, Clock::time_point now) {
    for (char c : bytes) {
        const Clock::time_point due = std::max(now, m_lastDue) + kByteTime;
        m_bytes.push_back({c, due});
        m_lastDue = due;
    }
}

std::optional<Clock::time_point> Pacer::nextDue() const {
    if (m_bytes.empty()) return std::nullopt;
    return m_bytes.front().due;
}

std::string Pacer::take(Clock::time_point now) {
    std::string out;
    while (!m_bytes.empty() && m_bytes.front().due <= now) {
        out += m_bytes.front().value;
        m_bytes.pop_front();
    }
    return out;
}

namespace {

[[noreturn]] void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

Cable::Cable() {
    for (End& end : m_ends) {
        char name[128] = {};
        termios raw{};
        ::cfmakeraw(&raw);
        // Raw from the start: a slave in its default cooked mode would echo what the other
        // program sends straight back down the cable until its own program opens it.
        if (::openpty(&end.master, &end.slave, name, &raw, nullptr) != 0) fail("openpty");
        end.slavePath = name;
        ::fcntl(end.master, F_SETFL, ::fcntl(end.master, F_GETFL) | O_NONBLOCK);
        ::fcntl(end.master, F_SETFD, FD_CLOEXEC);
        ::fcntl(end.slave, F_SETFD, FD_CLOEXEC);
    }
}

Cable::~Cable() { closeForChild(); }

void Cable::closeForChild() {
    for (End& end : m_ends) {
        closeFd(end.master);
        closeFd(end.slave);
    }
}

void Cable::unplug(int end) {
    closeFd(m_ends[end].master);
    m_towards[end] = Pacer{};
    m_unwritten[end].clear();
}

void Cable::run(int wakeFd, const std::function<bool()>& wake) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        // Deliver what is due, then read what has room on its way.
        for (int to = 0; to < 2; ++to) {
            End& end = m_ends[to];
            if (end.master < 0) continue;
            std::string& out = m_unwritten[to];
            const std::string due = m_towards[to].take(now);
            if (!due.empty() && onDelivered) onDelivered(to, due);
            out += due;
            while (!out.empty()) {
                const ssize_t n = ::write(end.master, out.data(), out.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;  // the slave's buffer is full: try again at the next turn
                out.erase(0, static_cast<std::size_t>(n));
            }
        }

        pollfd fds[3] = {{wakeFd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
        int timeoutMs = -1;
        for (int from = 0; from < 2; ++from) {
            const int to = 1 - from;
            // A full line holds the sender back; bytes towards an unplugged end go nowhere.
            if (m_towards[to].room() > 0 || m_ends[to].master < 0) fds[1 + from].fd = m_ends[from].master;
            std::optional<Clock::time_point> due = m_towards[to].nextDue();
            if (!m_unwritten[to].empty()) due = now + std::chrono::milliseconds(1);
            if (due) {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
                const int ms = static_cast<int>(std::clamp<long long>(wait, 0, 1000));
                timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
            }
        }
        if (::poll(fds, 3, timeoutMs) < 0 && errno != EINTR) fail("poll");
        if (fds[0].revents & POLLIN) {
            if (!wake()) return;
        }
        for (int from = 0; from < 2; ++from) {
            if (fds[1 + from].fd < 0 || !(fds[1 + from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int to = 1 - from;
            char buffer[512];
            const std::size_t want = m_ends[to].master < 0 ? sizeof buffer : std::min(sizeof buffer, m_towards[to].room());
            const ssize_t n = ::read(m_ends[from].master, buffer, want);
            if (n > 0) {
                if (m_ends[to].master >= 0) m_towards[to].push({buffer, static_cast<std::size_t>(n)}, Clock::now());
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // No program holds the slave (EIO): nothing can come from this end any more.
                unplug(from);
            }
        }
    }
}

}  // namespace cable

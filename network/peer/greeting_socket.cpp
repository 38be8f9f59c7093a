// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/greeting_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QPointer>
#include <cerrno>

namespace network::peer {
namespace {

using namespace std::chrono_literals;

constexpr auto kLookAgain = 20ms;
constexpr auto kLongestRoundTrip = std::chrono::milliseconds(30s);  // past that, no game plays anyway

// True once the peer has closed its side: what it said before stays readable, so a peek alone
// would see the same beginning of a line for ever.
bool peerHungUp(int fd) {
    pollfd one{fd, POLLRDHUP, 0};
    return ::poll(&one, 1, 0) == 1 && (one.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// Takes exactly `line.size()` bytes, already seen waiting, off the socket.
bool takeExactly(int fd, std::string& line) {
    std::size_t got = 0;
    while (got < line.size()) {
        const ssize_t n = ::recv(fd, line.data() + got, line.size() - got, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::chrono::milliseconds roundTrip(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0ms;
    return std::min(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(info.tcpi_rtt)),
                    kLongestRoundTrip);
}

bool sayLine(int fd, std::string_view line) {
    ssize_t n;
    do n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(line.size());
}

LineWatch::LineWatch(int fd, Hear hear, std::optional<std::chrono::milliseconds> within, Report report)
    : m_fd(fd), m_hear(hear), m_report(std::move(report)), m_readable(fd, QSocketNotifier::Read) {
    connect(&m_readable, &QSocketNotifier::activated, this, &LineWatch::look);
    m_again.setSingleShot(true);
    m_again.setInterval(kLookAgain);
    connect(&m_again, &QTimer::timeout, this, [this] {
        m_readable.setEnabled(true);
        look();
    });
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a few seconds 5% early
    connect(&m_deadline, &QTimer::timeout, this, [this] { end(Outcome::Silent); });
    if (within) m_deadline.start(*within);
}

void LineWatch::look() {
    if (m_ended) return;
    char bytes[kLongestLine];
    const ssize_t n = ::recv(m_fd, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (n <= 0) return end(Outcome::Closed);
    const Hearing hearing = m_hear(std::string_view(bytes, static_cast<std::size_t>(n)));
    switch (hearing.heard) {
    case Heard::Foreign:
        return end(Outcome::Foreign, std::string(bytes, static_cast<std::size_t>(n)));
    case Heard::Partial:
        if (peerHungUp(m_fd)) return end(Outcome::Closed);
        // The rest is on its way; the bytes stay waiting, so the notifier would fire at once again.
        m_readable.setEnabled(false);
        m_again.start();
        return;
    case Heard::Line:
        break;
    }
    std::string line(hearing.length, '\0');
    if (!takeExactly(m_fd, line)) return end(Outcome::Closed);
    end(Outcome::Line, std::move(line));
}

void LineWatch::end(Outcome outcome, std::string line) {
    m_ended = true;
    m_readable.setEnabled(false);
    m_deadline.stop();
    m_again.stop();
    // From the event loop and not from this watch's own notifier or timers, so that the
    // receiver may destroy the watch; a watch destroyed before then says nothing.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [watch = QPointer<LineWatch>(this), outcome, line = std::move(line)] {
            if (!watch) return;
            const Report report = watch->m_report;  // the receiver may destroy the watch
            report(outcome, line);
        },
        Qt::QueuedConnection);
}

}  // namespace network::peer

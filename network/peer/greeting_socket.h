// SPDX-License-Identifier: GPL-3.0-or-later
// The greeting's lines on a connected socket: said whole, and heard by looking at what waits
// before taking exactly the line, so that whatever follows it stays for the cable.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "network/peer/greeting.h"

namespace network::peer {

// The round trip the kernel has measured on a connected socket (from its handshake on), zero
// when it has none.
std::chrono::milliseconds roundTrip(int fd);

// Says one line; false when the connection does not take all of it at once, which a line this
// short always fits into unless the connection is gone.
bool sayLine(int fd, std::string_view line);

// Watches a connected socket, which stays the caller's, for one line as `hear` reads the bytes
// waiting, and reports once, from the event loop: the line, taken off the socket; bytes that
// are no such line (the first of them, as seen), none of them taken; the connection closed; or
// nothing whole within `within` (none: no limit). A watch destroyed before it has reported
// never reports.
class LineWatch : public QObject {
public:
    enum class Outcome { Line, Foreign, Closed, Silent };
    using Hear = Hearing (*)(std::string_view);
    using Report = std::function<void(Outcome outcome, const std::string& line)>;

    LineWatch(int fd, Hear hear, std::optional<std::chrono::milliseconds> within, Report report);

private:
    void look();
    void end(Outcome outcome, std::string line = {});

    int m_fd;
    Hear m_hear;
    Report m_report;
    QSocketNotifier m_readable;
    QTimer m_deadline;
    QTimer m_again;  // a beginning of a line waits for the rest: looked at again shortly
    bool m_ended = false;
};

}  // namespace network::peer

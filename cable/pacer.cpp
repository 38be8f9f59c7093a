// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/pacer.h"

#include <algorithm>

namespace cable {

void Pacer::push(std::string_view bytes, Clock::time_point now) {
    for (char c : bytes) {
        // Three bytes pushed together on an idle line fall due about 1.04, 2.08 and 3.12 ms later;
        // the next push queues behind them.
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
    // Due times rise along the queue, so the first byte not yet due ends the loop.
    while (!m_bytes.empty() && m_bytes.front().due <= now) {
        out += m_bytes.front().value;
        m_bytes.pop_front();
    }
    return out;
}

}  // namespace cable

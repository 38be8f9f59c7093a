// SPDX-License-Identifier: GPL-3.0-or-later
// One direction of the launchers' cable, paced at 9600 baud, 8N1 (960 bytes a second), so a
// game on a pty sees a real line whatever lies on the other end.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace cable {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::nanoseconds kByteTime{1'000'000'000 / 960};

// A byte leaves one byte time after the byte before it has left, or one byte time after it
// came in when the line was idle.
class Pacer {
public:
    // What the line takes in before the sender has to wait, as a UART's buffer would.
    static constexpr std::size_t kCapacity = 4096;

    std::size_t room() const { return kCapacity - m_bytes.size(); }
    // The bytes still on the line, not yet due or not yet taken.
    std::size_t size() const { return m_bytes.size(); }
    bool empty() const { return m_bytes.empty(); }
    void push(std::string_view bytes, Clock::time_point now);
    // When the next byte is due; nothing when the line is idle.
    std::optional<Clock::time_point> nextDue() const;
    // The bytes that are due at now, in order.
    std::string take(Clock::time_point now);

private:
    struct Byte {
        char value;
        Clock::time_point due;
    };
    std::deque<Byte> m_bytes;
    Clock::time_point m_lastDue{};
};

}  // namespace cable

// SPDX-License-Identifier: GPL-3.0-or-later
// A null-modem cable inside one computer: two pty pairs whose masters are joined, each direction
// paced at 9600 baud, 8N1 (960 bytes a second), so two games on one machine see a real line.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cable {

using Clock = std::chrono::steady_clock;
inline constexpr std::chrono::nanoseconds kByteTime{1'000'000'000 / 960};

// One direction of the cable. A byte leaves one byte time after the byte before it has left,
// or one byte time after it came in when the line was idle.
class Pacer {
public:
    // What the line takes in before the sender has to wait, as a UART's buffer would.
    static constexpr std::size_t kCapacity = 4096;

    std::size_t room() const { return kCapacity - m_bytes.size(); }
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

// The two pty pairs and the relay between them. End 0 and end 1 are the two plugs; a program
// opens the slave path of its end as its serial port.
class Cable {
public:
    Cable();  // throws std::system_error when the ptys cannot be made
    ~Cable();
    Cable(const Cable&) = delete;
    Cable& operator=(const Cable&) = delete;

    const std::string& slavePath(int end) const { return m_ends[end].slavePath; }
    // Closes this process's copies of both slaves; a child does so once it has its path.
    void closeForChild();
    // Unplugs one end: what is sent towards it from now on is dropped.
    void unplug(int end);

    // Called with each chunk as it leaves towards end `to`.
    std::function<void(int to, std::string_view bytes)> onDelivered;

    // Relays until wake() returns false. wake() runs whenever wakeFd becomes readable.
    void run(int wakeFd, const std::function<bool()>& wake);

private:
    struct End {
        int master = -1;
        int slave = -1;
        std::string slavePath;
    };
    std::array<End, 2> m_ends;
    std::array<Pacer, 2> m_towards;  // m_towards[e]: the bytes on their way to end e
    std::array<std::string, 2> m_unwritten;  // due, but the pty would not take them yet
};

}  // namespace cable

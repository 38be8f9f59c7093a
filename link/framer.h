// SPDX-License-Identifier: GPL-3.0-or-later
// Cuts the byte stream of the line into the reads the receive handler sees.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace playerlink {

// How long the beginning of a word may wait for its remaining bytes before it is handed over
// as it is. A word takes 8.3 ms on the line, but a USB serial adapter hands received bytes to
// the computer on a latency timer (16 ms by default on the common FTDI chips), so the two
// halves of one word can come that far apart; a cut word would be lost for good.
inline constexpr std::chrono::milliseconds kFrameGap{50};

// Every whole word is handed over as a read of its own as soon as its 8th byte arrives; bytes
// that cannot be part of a word are handed over as reads of their own, at most 1024 characters
// each. Bytes are characters one to one (Latin-1); NULs are kept.
class Framer {
public:
    static constexpr std::size_t kMaxRead = 1024;

    // Takes the bytes of one chunk; returns the reads that are complete now, in order.
    std::vector<std::string> feed(std::string_view bytes);

    // True while the beginning of a word waits for more bytes: the caller starts a timer of
    // kFrameGap after each feed that leaves this true, and calls flush() when it runs out.
    bool pending() const { return !m_pending.empty(); }

    // Hands over what is waiting, as it is (empty when nothing waits).
    std::vector<std::string> flush();

private:
    std::string m_pending;
};

}  // namespace playerlink

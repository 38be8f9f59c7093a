// SPDX-License-Identifier: GPL-3.0-or-later
#include "framer.h"

#include "words.h"

namespace playerlink {

namespace {
// Moves the bytes that cannot be part of a word out as reads of at most kMaxRead each.
void handOver(std::string& noise, std::vector<std::string>& reads) {
    for (std::size_t at = 0; at < noise.size(); at += Framer::kMaxRead)
        reads.push_back(noise.substr(at, Framer::kMaxRead));
    noise.clear();
}
}  // namespace

std::vector<std::string> Framer::feed(std::string_view bytes) {
    std::vector<std::string> reads;
    std::string noise;
    for (char c : bytes) {
        m_pending.push_back(c);
        // Keep the longest tail that may still grow into a word: after "Emp" an "E" drops
        // "Emp" but starts "Empezado" anew, so a word right behind noise is never missed.
        std::size_t drop = 0;
        while (drop < m_pending.size() && !beginsWord(std::string_view(m_pending).substr(drop))) ++drop;
        noise.append(m_pending, 0, drop);
        m_pending.erase(0, drop);
        if (wordOf(m_pending)) {
            handOver(noise, reads);
            reads.push_back(std::move(m_pending));
            m_pending.clear();
        }
    }
    handOver(noise, reads);
    return reads;
}

std::vector<std::string> Framer::flush() {
    std::vector<std::string> reads;
    if (!m_pending.empty()) reads.push_back(std::move(m_pending));
    m_pending.clear();
    return reads;
}

}  // namespace playerlink

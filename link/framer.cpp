// TEMPORARY stand-in so that the port can be tested: replace with the real framer.
// It hands over each whole word, and everything else once no word can begin in it.
#include "framer.h"

#include "words.h"

namespace playerlink {

namespace {
constexpr std::string_view kWords[] = {"Empezado", "iniciado", "Continua", "Perdiste"};

bool mayBeginWord(std::string_view tail) {
    for (auto w : kWords)
        if (tail.size() < w.size() && w.substr(0, tail.size()) == tail) return true;
    return false;
}
}  // namespace

std::vector<std::string> Framer::feed(std::string_view bytes) {
    std::vector<std::string> reads;
    for (char c : bytes) {
        m_pending.push_back(c);
        if (m_pending.size() >= 8 && wordOf(std::string_view(m_pending).substr(m_pending.size() - 8))) {
            if (m_pending.size() > 8) reads.push_back(m_pending.substr(0, m_pending.size() - 8));
            reads.push_back(m_pending.substr(m_pending.size() - 8));
            m_pending.clear();
        } else if (m_pending.size() >= kMaxRead) {
            reads.push_back(std::move(m_pending));
            m_pending.clear();
        }
    }
    // Keep only what may still grow into a word.
    std::size_t keep = 0;
    for (std::size_t n = std::min<std::size_t>(7, m_pending.size()); n > 0 && keep == 0; --n)
        if (mayBeginWord(std::string_view(m_pending).substr(m_pending.size() - n))) keep = n;
    if (m_pending.size() > keep) {
        reads.push_back(m_pending.substr(0, m_pending.size() - keep));
        m_pending.erase(0, m_pending.size() - keep);
    }
    return reads;
}

std::vector<std::string> Framer::flush() {
    std::vector<std::string> reads;
    if (!m_pending.empty()) reads.push_back(std::move(m_pending));
    m_pending.clear();
    return reads;
}

}  // namespace playerlink

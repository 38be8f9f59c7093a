// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_recovery.h"

#include "words.h"

namespace playerlink {

bool StartRecovery::onRead(std::string_view read, Time now) {
    const std::optional<game::Word> word = wordOf(read);
    if (word == game::Word::iniciado && waitingForUnlock() && m_lastRecoverySent &&
        now - *m_lastRecoverySent < kCrossWindow) {
        // Both machines wrote "iniciado" at once: unlocking here would leave both boards open.
        // The other side withholds ours in the same way; both draw a new delay.
        m_lastRecoverySent.reset();
        armAfter(now, {});
        return false;
    }
    if ((word == game::Word::iniciado || word == game::Word::Continua) && started()) {
        m_unlocked = true;
        m_due.reset();
    } else if (word == game::Word::Empezado && waitingForUnlock() && !m_due && !m_lastRecoverySent) {
        armAfter(now, kUnlockWait);
    }
    return true;
}

void StartRecovery::send(game::Word word) {
    m_line.send(word);
    // The rules write "iniciado" only at the start, when the other machine has started first.
    if (word == game::Word::iniciado) m_sentAtStart = true;
}

void StartRecovery::onTimer(Time now) {
    if (!m_due || now < *m_due) return;
    m_due.reset();
    if (!waitingForUnlock()) return;
    m_lastRecoverySent = now;
    m_line.send(game::Word::iniciado);
}

void StartRecovery::armAfter(Time from, std::chrono::milliseconds extra) {
    const auto spread = std::chrono::duration<double>(kMaxDelay - kMinDelay) * m_random.next();
    m_due = from + extra + kMinDelay + std::chrono::duration_cast<Time::duration>(spread);
}

}  // namespace playerlink

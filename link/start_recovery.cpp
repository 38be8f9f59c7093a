// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_recovery.h"

#include <algorithm>

#include "words.h"

namespace playerlink {

bool StartRecovery::onRead(std::string_view read, Time now) {
    const std::optional<game::Word> word = wordOf(read);
    if (!word || !waitingForUnlock()) return true;
    if (*word == game::Word::iniciado && m_unanswered) {
        // It left the other machine before ours arrived there: unlocking here would leave
        // both boards open. The other side withholds ours in the same way.
        const Time::duration gap = now - m_sentAt;
        answered();
        m_doublings = std::min(m_doublings + 1, kMaxDoublings);
        armAfter(now, kGapFactor * gap);
        return false;
    }
    if (*word == game::Word::iniciado || *word == game::Word::Continua) {
        m_unlocked = true;
        answered();
        m_due.reset();
    } else if (*word == game::Word::Empezado && !m_due) {
        // The other machine has started, locked. A second "Empezado" is a new run there,
        // which may have missed what we wrote to the run before: it needs an unlock too.
        armAfter(now, kUnlockWait);
    }
    return true;
}

void StartRecovery::send(game::Word word) {
    m_line.send(word);
    // The rules write "iniciado" only at the start, when the other machine has started first.
    if (word == game::Word::iniciado) m_sentAtStart = true;
}

std::optional<StartRecovery::Time> StartRecovery::due() const {
    if (m_due && m_forgetAt) return std::min(*m_due, *m_forgetAt);
    return m_due ? m_due : m_forgetAt;
}

void StartRecovery::onTimer(Time now) {
    if (m_forgetAt && now >= *m_forgetAt) answered();
    if (!m_due || now < *m_due) return;
    m_due.reset();
    if (!waitingForUnlock()) return;
    m_unanswered = true;
    m_sentAt = now;
    m_forgetAt = now + kForgetAfter;
    m_line.send(game::Word::iniciado);
}

void StartRecovery::answered() {
    m_unanswered = false;
    m_forgetAt.reset();
}

void StartRecovery::armAfter(Time from, Time::duration extra) {
    using Ms = std::chrono::duration<double, std::milli>;
    const Ms spread = Ms(kMaxDelay - kMinDelay) * double(m_random.next());
    const Ms delay = (Ms(kMinDelay) + spread) * double(1 << m_doublings);
    m_due = from + extra + std::chrono::duration_cast<Time::duration>(delay);
}

}  // namespace playerlink

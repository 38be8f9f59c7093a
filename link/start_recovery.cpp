// SPDX-License-Identifier: GPL-3.0-or-later
#include "start_recovery.h"

#include <algorithm>

#include "words.h"

namespace playerlink {

bool StartRecovery::onRead(std::string_view read, Time now) {
    const std::optional<game::Word> word = wordOf(read);
    if (!word || !started()) return true;
    const bool iniciado = *word == game::Word::iniciado;
    const bool unlock = iniciado || *word == game::Word::Continua;
    // A try that went on after our board was unlocked: during a countdown it would open the
    // board with the missed cards face up, after a hand-over a second board.
    if (iniciado && m_unlocked) return false;
    if (!waitingForUnlock()) {
        m_unlocked = m_unlocked || unlock;
        return true;
    }
    // It left the other machine before ours arrived there: unlocking here would leave both
    // boards open. The other side withholds ours in the same way.
    if (iniciado && m_windowEnd) return onCrossing(now);
    if (unlock) {
        m_unlocked = true;
        m_due.reset();
        m_repeatAt.reset();
        m_windowEnd.reset();
        m_crossedAt.reset();
    } else if (*word == game::Word::Empezado) {
        onEmpezado(now);
    }
    return true;
}

void StartRecovery::onEmpezado(Time now) {
    if (!m_theirEmpezado && m_startedAt) measured(now - *m_startedAt);
    m_theirEmpezado = now;
    // The other machine has started, locked. A second "Empezado" is a new run there, which
    // may have missed what we wrote to the run before: it needs an unlock too.
    if (!m_due) armAfter(now, kUnlockWait, m_doublings);
}

bool StartRecovery::onCrossing(Time now) {
    if (!m_crossedAt) {
        m_crossedAt = now;
        measured(now - m_sentAt);
        m_windowEnd = now + kHold;  // its repeat is still to come; nothing else of this try
    } else {
        m_otherRepeats = true;  // the second of its try: it is this version
    }
    // A single "iniciado" is the previous version, which takes our repeat as its unlock. A
    // try already armed was for a new run there, whose "Empezado" came while ours was out.
    if (m_otherRepeats && !m_due) armAfterCrossing(*m_crossedAt);
    return false;
}

void StartRecovery::send(game::Word word) {
    if (word == game::Word::Empezado && !m_startedAt) m_startedAt = m_clock();
    m_line.send(word);
    // The rules write "iniciado" only at the start, when the other machine has started first.
    if (word == game::Word::iniciado) m_sentAtStart = true;
}

std::optional<StartRecovery::Time> StartRecovery::due() const {
    std::optional<Time> first;
    for (const std::optional<Time>& t : {m_due, m_repeatAt, m_windowEnd})
        if (t && (!first || *t < *first)) first = t;
    return first;
}

void StartRecovery::onTimer(Time now) {
    if (m_repeatAt && now >= *m_repeatAt) {
        m_repeatAt.reset();
        if (waitingForUnlock()) m_line.send(game::Word::iniciado);
    }
    if (m_windowEnd && now >= *m_windowEnd) closeWindow();
    if (!m_due || now < *m_due) return;
    m_due.reset();
    if (waitingForUnlock()) writeTry(now);
}

void StartRecovery::writeTry(Time now) {
    m_sentAt = now;
    m_repeatAt = now + kRepeatAfter;
    m_windowEnd = now + kRepeatAfter + kForgetAfter;
    m_crossedAt.reset();
    m_line.send(game::Word::iniciado);
}

void StartRecovery::closeWindow() {
    // Unanswered, the try may have unlocked the other board, which says nothing: another
    // could reach it after a miss, so none follows.
    m_windowEnd.reset();
    m_crossedAt.reset();
}

// From the first crossing "iniciado" read: past the other's repeat, which our next try must
// not meet.
void StartRecovery::armAfterCrossing(Time now) {
    using Ms = std::chrono::duration<double, std::milli>;
    const auto draw = [this](Ms range) { return std::chrono::duration_cast<Duration>(range * double(m_random.next())); };
    // From its start to its try, as the other's "Empezado" and try came here one delay apart.
    const Duration theirs = *m_crossedAt - m_theirEmpezado.value_or(*m_crossedAt);
    const Duration ours = m_sentAt - m_startedAt.value_or(m_sentAt);
    const Duration lead = theirs - ours;  // how much sooner we tried
    if (m_theirEmpezado && m_startedAt && lead > kTie) {
        m_due = now + kHold + draw(kMinDelay);
    } else if (m_theirEmpezado && m_startedAt && lead < -kTie) {
        m_due = now + kHold + kMinDelay + m_roundTrip + kSlowMargin + draw(kMinDelay);
    } else {
        m_doublings = std::min(m_doublings + 1, kMaxDoublings);
        armAfter(now, {}, m_doublings);
    }
}

void StartRecovery::armAfter(Time from, Duration extra, int doublings) {
    using Ms = std::chrono::duration<double, std::milli>;
    const Ms spread = Ms(kMaxDelay - kMinDelay) * double(m_random.next());
    const Ms delay = (Ms(kMinDelay) + spread) * double(1 << doublings);
    m_due = from + extra + std::chrono::duration_cast<Duration>(delay);
}

void StartRecovery::measured(Duration gap) {
    m_roundTrip = std::min<Duration>(std::max(m_roundTrip, 2 * gap), 2 * kLongestRoundTrip);
}

}  // namespace playerlink

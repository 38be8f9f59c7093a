// SPDX-License-Identifier: GPL-3.0-or-later
// The start recovery of the previous version, as copies in the field have it, for starts of
// this version against one: a single "iniciado" per try; one read while its own is out, within
// a fixed 5 s, is taken for a crossing and answers it; after a crossing it tries again after a
// doubled random delay and four times its gap; an "iniciado" after its unlock reaches its rules.
#pragma once

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>

#include "game/game.h"
#include "game/random.h"
#include "link/words.h"

namespace playerlink::sim {

class PreviousRecovery : public game::Line {
public:
    using Time = std::chrono::steady_clock::time_point;

    PreviousRecovery(game::Line& line, game::Random& random) : m_line(line), m_random(random) {}
    void attach(const game::Game& game) { m_game = &game; }
    void send(game::Word word) override {
        m_line.send(word);
        if (word == game::Word::iniciado) m_sentAtStart = true;
    }

    bool onRead(std::string_view read, Time now) {
        const std::optional<game::Word> word = wordOf(read);
        if (!word || !waitingForUnlock()) return true;
        if (*word == game::Word::iniciado && m_unanswered) {
            const Time::duration gap = now - m_sentAt;
            answered();
            m_doublings = std::min(m_doublings + 1, 5);
            armAfter(now, 4 * gap);
            return false;
        }
        if (*word == game::Word::iniciado || *word == game::Word::Continua) {
            m_unlocked = true;
            answered();
            m_due.reset();
        } else if (*word == game::Word::Empezado && !m_due) {
            armAfter(now, std::chrono::milliseconds(250));
        }
        return true;
    }

    std::optional<Time> due() const {
        if (m_due && m_forgetAt) return std::min(*m_due, *m_forgetAt);
        return m_due ? m_due : m_forgetAt;
    }

    void onTimer(Time now) {
        if (m_forgetAt && now >= *m_forgetAt) answered();
        if (!m_due || now < *m_due) return;
        m_due.reset();
        if (!waitingForUnlock()) return;
        m_unanswered = true;
        m_sentAt = now;
        m_forgetAt = now + std::chrono::seconds(5);
        m_line.send(game::Word::iniciado);
    }

private:
    bool started() const { return m_game && !m_game->form().Command1.Enabled; }
    bool waitingForUnlock() const { return started() && !m_game->ended() && !m_sentAtStart && !m_unlocked; }
    void answered() {
        m_unanswered = false;
        m_forgetAt.reset();
    }
    void armAfter(Time from, Time::duration extra) {
        using Ms = std::chrono::duration<double, std::milli>;
        const Ms delay = (Ms(500) + Ms(2000) * double(m_random.next())) * double(1 << m_doublings);
        m_due = from + extra + std::chrono::duration_cast<Time::duration>(delay);
    }

    game::Line& m_line;
    game::Random& m_random;
    const game::Game* m_game = nullptr;
    bool m_sentAtStart = false, m_unlocked = false, m_unanswered = false;
    int m_doublings = 0;
    std::optional<Time> m_due;
    Time m_sentAt{};
    std::optional<Time> m_forgetAt;
};

}  // namespace playerlink::sim

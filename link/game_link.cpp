// SPDX-License-Identifier: GPL-3.0-or-later
#include "game_link.h"

#include <algorithm>

namespace playerlink {

namespace {
StartRecovery::Time now() { return std::chrono::steady_clock::now(); }

std::unique_ptr<game::ClockRandom> seededFromClock() {
    // Seeded apart on each machine, so that two recoveries rarely draw the same delay.
    auto random = std::make_unique<game::ClockRandom>();
    random->reseedFromClock();
    return random;
}
}  // namespace

GameLink::GameLink(game::Line& line, game::Random* random, QObject* parent)
    : QObject(parent),
      m_ownRandom(random ? nullptr : seededFromClock()),
      m_recovery(line, random ? *random : *m_ownRandom, now) {
    m_timer.setSingleShot(true);
    // A coarse timer would move each write to a round fraction of a second, where the other
    // machine's writes fall too when both run on one computer.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_recovery.onTimer(now());
        rearm();
    });
}

void GameLink::onReceived(const std::string& read) {
    const bool deliver = m_recovery.onRead(read, now());
    rearm();
    if (deliver) emit received(read);
}

void GameLink::rearm() {
    const std::optional<StartRecovery::Time> due = m_recovery.due();
    if (!due) {
        m_timer.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now());
    m_timer.start(std::max(wait, std::chrono::milliseconds{0}));
}

}  // namespace playerlink

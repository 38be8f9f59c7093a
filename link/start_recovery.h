// SPDX-License-Identifier: GPL-3.0-or-later
// Gets a game going when both boards would stay locked after the start, with no new word.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "game/game.h"
#include "game/random.h"

namespace playerlink {

// Both boards stay locked when both players start before either has read the other's
// "Empezado", or when one machine opened its port after the other's start. Then a machine
// that has started, has not written "iniciado" at its start and has not been unlocked since,
// and that reads "Empezado" with no unlock right behind it, writes "iniciado" itself after a
// random delay, unless an unlock comes first. An "iniciado" that arrives just after this
// machine's own recovery "iniciado" has crossed it: it is withheld from the receive handler
// and both machines try again after a new random delay, so exactly one board ends up unlocked.
// A machine without this (an older copy) is unlocked by one that has it.
//
// It stands between the rules and the line: build the game with it as its line, so that it
// sees the rules' own words, then attach() the game. Time comes from the caller.
class StartRecovery : public game::Line {
public:
    using Time = std::chrono::steady_clock::time_point;

    // How long an unlock may take to follow "Empezado": at a normal start the other machine
    // writes "iniciado" right behind it, 8.3 ms later at 9600 baud.
    static constexpr std::chrono::milliseconds kUnlockWait{250};
    // The random delay before a recovery "iniciado", drawn anew for each try.
    static constexpr std::chrono::milliseconds kMinDelay{500};
    static constexpr std::chrono::milliseconds kMaxDelay{2500};
    // An "iniciado" read this soon after our own has crossed it. It must exceed the time a
    // word takes there and back, and stay below kMinDelay so that a retry is never taken
    // for a crossing.
    static constexpr std::chrono::milliseconds kCrossWindow{250};

    // `line` carries the words to the other machine; `random` gives the delays. Both must
    // outlive this object.
    StartRecovery(game::Line& line, game::Random& random) : m_line(line), m_random(random) {}

    // The game whose start is watched, built with this object as its line. Until then every
    // read is handed on and nothing is written of our own.
    void attach(const game::Game& game) { m_game = &game; }

    // A word of the rules: written to the line unchanged.
    void send(game::Word word) override;

    // A read of the line, before the receive handler. False: withhold it from the handler.
    bool onRead(std::string_view read, Time now);
    // When onTimer() must run next; empty while nothing waits.
    std::optional<Time> due() const { return m_due; }
    // Writes the recovery "iniciado" when it is due.
    void onTimer(Time now);

private:
    bool started() const { return m_game && !m_game->form().Command1.Enabled; }
    bool waitingForUnlock() const { return started() && !m_game->ended() && !m_sentAtStart && !m_unlocked; }
    void armAfter(Time from, std::chrono::milliseconds extra);

    game::Line& m_line;
    game::Random& m_random;
    const game::Game* m_game = nullptr;
    bool m_sentAtStart = false;  // the start itself wrote "iniciado": the other side is unlocked
    bool m_unlocked = false;     // an unlock has been handed to the receive handler since the start
    std::optional<Time> m_due;
    std::optional<Time> m_lastRecoverySent;
};

}  // namespace playerlink

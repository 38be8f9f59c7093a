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
// random delay, unless an unlock comes first. A machine without this (an older copy) is
// unlocked by one that has it.
//
// Two machines that both do this may write "iniciado" before either has read the other's.
// Each then reads the other's while its own is still unanswered (no "iniciado" has come
// since), and such an "iniciado" can only have crossed ours, however long the line takes: a
// machine with none of its own out takes the first it reads as its unlock and writes none
// after it, and an older copy writes one only right behind its "Empezado", before we write
// any. So it is withheld from the receive handler, on both sides, each pairing it with its
// own, and both try again after a new delay drawn from a range twice as long as before, until
// one "iniciado" arrives before the other machine has written its own: exactly one board ends
// up unlocked. A line that hands this machine's own words back looks like a crossing every
// time; the growing delays keep it to a few words a minute.
//
// Over a slow line two tries cross whenever they leave within a one-way time of each other,
// which random delays of a few seconds often do. But a crossing tells each side something: the
// gap from our try to the other's arrival is the one-way time plus how much earlier we wrote,
// so the side that wrote first sees the longer gap. Each side waits kGapFactor times its gap
// more, which sets the next tries further apart, by 2 * kGapFactor + 1 times the difference of
// the last, however slow the line; over a cable the gap is next to nothing.
//
// A recovery "iniciado" that the line lost or garbled is never answered, and while it counts
// as out every "iniciado" of the other machine would be taken for a crossing, for good: each
// side would withhold the other's next try, which answers the one before. So ours is
// forgotten once a crossing one can no longer come, kForgetAfter after it left: a crossing
// arrives within a round trip. Nothing is written then; the other machine's next try, read
// after that, is the unlock. As the tries' delays double, one soon comes after it.
//
// It stands between the rules and the line: build the game with it as its line, so that it
// sees the rules' own words, then attach() the game. Time comes from the caller: it runs
// onTimer() at due().
class StartRecovery : public game::Line {
public:
    using Time = std::chrono::steady_clock::time_point;

    // How long an unlock may take to follow "Empezado": at a normal start the other machine
    // writes "iniciado" right behind it, 8.3 ms later at 9600 baud.
    static constexpr std::chrono::milliseconds kUnlockWait{250};
    // The random delay before a recovery "iniciado", drawn anew for each try.
    static constexpr std::chrono::milliseconds kMinDelay{500};
    static constexpr std::chrono::milliseconds kMaxDelay{2500};
    // Each crossing doubles both bounds, this many times at most (16 s to 80 s): by then the
    // range is far longer than any line's round trip, and a line that echoes gets no more
    // than four words a minute.
    static constexpr int kMaxDoublings = 5;
    // Longer than the round trip of any line a game is played over (two and a half seconds
    // each way), shorter than the tries' delays once they have doubled a few times.
    static constexpr std::chrono::milliseconds kForgetAfter{5000};
    // How many times a crossing's gap is added to the next try's delay.
    static constexpr int kGapFactor = 4;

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
    std::optional<Time> due() const;
    // Writes the recovery "iniciado" when it is due, and forgets an unanswered one.
    void onTimer(Time now);

private:
    bool started() const { return m_game && !m_game->form().Command1.Enabled; }
    bool waitingForUnlock() const { return started() && !m_game->ended() && !m_sentAtStart && !m_unlocked; }
    void armAfter(Time from, Time::duration extra);
    void answered();

    game::Line& m_line;
    game::Random& m_random;
    const game::Game* m_game = nullptr;
    bool m_sentAtStart = false;  // the start itself wrote "iniciado": the other side is unlocked
    bool m_unlocked = false;     // an unlock has been handed to the receive handler since the start
    bool m_unanswered = false;   // our recovery "iniciado" is out, and no word has answered it yet
    int m_doublings = 0;         // crossings so far, up to kMaxDoublings
    std::optional<Time> m_due;
    Time m_sentAt{};                 // when our recovery "iniciado" left, while it is unanswered
    std::optional<Time> m_forgetAt;  // when an unanswered "iniciado" no longer counts as out
};

}  // namespace playerlink

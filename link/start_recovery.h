// SPDX-License-Identifier: GPL-3.0-or-later
// Gets a game going when both boards would stay locked after the start, with no new word.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "game/game.h"
#include "game/random.h"

namespace playerlink {

// Both boards stay locked when both players start before either has read the other's
// "Empezado", or when one machine opened its port after the other's start. Then a machine
// that has started, has not written "iniciado" at its start and has not been unlocked since,
// and that reads "Empezado" with no unlock right behind it, writes "iniciado" itself after a
// random delay (a try), unless an unlock comes first. A machine without this (an older copy)
// is unlocked by one that has it.
//
// A try is written twice, kRepeatAfter apart, so that a byte the line loses or garbles in one
// of them costs nothing: the other machine says nothing when it unlocks, so a try that went
// astray could only be noticed by a silence, and an older copy that never tries by itself
// would wait for good. Any later try may reach a board that already plays, and an "iniciado"
// read after a miss unlocks a board whose missed cards are still face up (or, after the
// hand-over, a second board); the repeat comes while no player can have turned two cards
// since the first unlocked the board (kFirstMiss). So no try follows one that went unanswered,
// and one follows a crossing only when the other side has shown that it is this version (it
// repeats its own tries), which withholds every "iniciado" once its board has been unlocked.
//
// Two machines that both do this may write "iniciado" before either has read the other's.
// Each then reads the other's while its own is still out (no "iniciado" has come since it left,
// within kForgetAfter), and such an "iniciado" can only have crossed ours: a machine with none
// of its own out takes the first it reads as its unlock and writes none after it, and an older
// copy writes one only right behind its "Empezado", before we write any. So it is withheld
// from the receive handler, on both sides, each pairing it with its own, as is its repeat
// within kHold. Then both try again, unless the other wrote a single "iniciado": that is the
// previous version, which took our repeat as its unlock.
//
// The next tries are set apart by what the crossing tells: between the other's "Empezado" and
// its try, as both came here, the line's delay cancels out, so each side learns how long the
// other took from its start to its try, and compares it with its own. Both come
// to the same answer with the opposite sign, however slow the line: the side that tried sooner
// tries again at once, the other waits for it a round trip more (measured as twice the longest
// gap from our own word to the other's). When the two took about as long (within kTie) both
// draw new delays from a range twice as long as before, so a line that hands this machine's
// own words back gets a few words a minute.
//
// It stands between the rules and the line: build the game with it as its line, so that it
// sees the rules' own words, then attach() the game. Time comes from the caller: it runs
// onTimer() at due().
class StartRecovery : public game::Line {
public:
    using Time = std::chrono::steady_clock::time_point;
    using Clock = std::function<Time()>;

    // How long an unlock may take to follow "Empezado": at a normal start the other machine
    // writes "iniciado" right behind it, 8.3 ms later at 9600 baud.
    static constexpr std::chrono::milliseconds kUnlockWait{250};
    // The random delay before a try, drawn anew for each.
    static constexpr std::chrono::milliseconds kMinDelay{500};
    static constexpr std::chrono::milliseconds kMaxDelay{2500};
    // Each crossing of two tries that left as long after their starts doubles both bounds,
    // this many times at most (16 s to 80 s).
    static constexpr int kMaxDoublings = 5;
    // The least time from a board's unlock to a miss, two cards turned one after the other by
    // the quickest hand (a person takes ten times as long): an "iniciado" read before it
    // changes nothing the player sees.
    static constexpr std::chrono::milliseconds kFirstMiss{50};
    // A try's second "iniciado": behind the first by more than three words' time, so that it is
    // read on its own and a burst of noise seldom spoils both, and read before any miss.
    static constexpr std::chrono::milliseconds kRepeatAfter{30};
    static_assert(kRepeatAfter < kFirstMiss);
    // How long the other's repeat may come after the first of its try that we read: its
    // distance, and what a network may hold one word back more than the other.
    static constexpr std::chrono::milliseconds kHold{500};
    // Longer than the round trip of any line a game is played over (two and a half seconds
    // each way): a crossing "iniciado" has come by then, also from the previous version,
    // which withholds ours as long (a shorter window would let both boards open against it).
    static constexpr std::chrono::milliseconds kForgetAfter{5000};
    // Two tries that left within this of each other after their starts are taken for a tie:
    // more than a repeat's distance and what a network's jitter adds to the measures.
    static constexpr std::chrono::milliseconds kTie{150};
    // Beyond the round trip, what the side that tried later waits for the other's next try.
    static constexpr std::chrono::milliseconds kSlowMargin{500};
    static constexpr std::chrono::milliseconds kLongestRoundTrip{5000};

    // `line` carries the words to the other machine; `random` gives the delays; `clock` tells
    // the time of the rules' own words. All must outlive this object.
    StartRecovery(game::Line& line, game::Random& random, Clock clock)
        : m_line(line), m_random(random), m_clock(std::move(clock)) {}

    // The game whose start is watched, built with this object as its line. Until then every
    // read is handed on and nothing is written of our own.
    void attach(const game::Game& game) { m_game = &game; }

    // A word of the rules: written to the line unchanged.
    void send(game::Word word) override;

    // A read of the line, before the receive handler. False: withhold it from the handler.
    bool onRead(std::string_view read, Time now);
    // When onTimer() must run next; empty while nothing waits.
    std::optional<Time> due() const;
    // Writes a try and its repeat when due, and closes a try's window.
    void onTimer(Time now);

private:
    using Duration = Time::duration;

    bool started() const { return m_game && !m_game->form().Command1.Enabled; }
    bool waitingForUnlock() const { return started() && !m_game->ended() && !m_sentAtStart && !m_unlocked; }
    bool onCrossing(Time now);
    void onEmpezado(Time now);
    void closeWindow();
    void writeTry(Time now);
    void armAfterCrossing(Time now);
    void armAfter(Time from, Duration extra, int doublings);
    void measured(Duration gap);

    game::Line& m_line;
    game::Random& m_random;
    Clock m_clock;
    const game::Game* m_game = nullptr;
    bool m_sentAtStart = false;  // the start itself wrote "iniciado": the other side is unlocked
    bool m_unlocked = false;     // an unlock has been handed to the receive handler since the start
    bool m_otherRepeats = false;  // the other side has written a try twice: it is this version
    int m_doublings = 0;          // tied crossings so far, up to kMaxDoublings
    std::optional<Time> m_startedAt;       // when our "Empezado" was written
    std::optional<Time> m_theirEmpezado;   // when we first read theirs after our start
    Duration m_roundTrip{};                // twice the longest gap from our word to theirs
    std::optional<Time> m_due;             // the next try
    std::optional<Time> m_repeatAt;        // the second "iniciado" of the try out
    Time m_sentAt{};                       // when the try out left
    std::optional<Time> m_windowEnd;       // while set, our try is out: an "iniciado" has crossed it
    std::optional<Time> m_crossedAt;       // the first crossing "iniciado" read in this window
};

}  // namespace playerlink

// SPDX-License-Identifier: GPL-3.0-or-later
// Two machines, each a rule engine with its framer and start recovery, joined by a simulated
// null-modem cable on a simulated clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/support.h"
#include "link/framer.h"
#include "link/receive.h"
#include "link/start_recovery.h"
#include "previous_recovery.h"
#include "link/words.h"

namespace game {
inline void PrintTo(Word word, std::ostream* os) { *os << playerlink::text(word); }
}  // namespace game

namespace playerlink::sim {

using Time = StartRecovery::Time;
using std::chrono::microseconds;
using std::chrono::milliseconds;

inline constexpr Time kZero{};
inline constexpr microseconds kCharTime{1'000'000 / 960};  // 9600 baud, 8N1
inline constexpr std::size_t kWordBytes = 8;               // every word is 8 letters

inline Time::duration lasting(double seconds) {
    return std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(seconds));
}
inline Time at(double seconds) { return kZero + lasting(seconds); }
inline double seconds(Time t) { return std::chrono::duration<double>(t - kZero).count(); }

// Runs events in time order; events at the same time in the order they were added.
class Scheduler {
public:
    Time now() const { return m_now; }

    void schedule(Time when, std::function<void()> event) {
        std::size_t slot = m_events.size();
        if (m_free.empty()) {
            m_events.push_back(std::move(event));
        } else {
            slot = m_free.back();
            m_free.pop_back();
            m_events[slot] = std::move(event);
        }
        m_queue.push({when, m_next++, slot});
    }

    // Runs every event up to `end`, calling `afterEach` after each; stops early when it says so.
    void runUntil(Time end, const std::function<bool()>& afterEach = [] { return true; }) {
        while (!m_queue.empty() && m_queue.top().when <= end) {
            const Entry e = m_queue.top();
            m_queue.pop();
            m_now = e.when;
            std::function<void()> event = std::move(m_events[e.slot]);
            m_free.push_back(e.slot);
            event();
            if (!afterEach()) return;
        }
        m_now = end;
    }

private:
    struct Entry {
        Time when;
        std::uint64_t order;
        std::size_t slot;
        bool operator<(const Entry& other) const {
            return when != other.when ? when > other.when : order > other.order;
        }
    };
    std::priority_queue<Entry> m_queue;
    std::vector<std::function<void()>> m_events;  // the queue holds their places
    std::vector<std::size_t> m_free;
    Time m_now = kZero;
    std::uint64_t m_next = 0;
};

using game::SeededRandom;

// Plays back given values, then 0.5.
struct ListRandom : game::Random {
    std::deque<float> values;
    void reseedFromClock() override {}
    float next() override {
        if (values.empty()) return 0.5f;
        const float r = values.front();
        values.pop_front();
        return r;
    }
};

struct MachineSetup {
    game::Variant variant = game::Variant::Duplinca;
    bool recovers = true;            // false: an older copy, without the start recovery
    bool previous = false;           // with the previous version's recovery instead of this one
    bool byteByByte = true;          // each byte its own chunk, or what waits in chunks
    bool sendCompleteAtOnce = true;  // the empty read right after the writes, or once they left
    microseconds delay{0};           // what this machine writes reaches the other end this much later
};

// One byte of one word a machine writes, spoiled on the line: lost, or garbled.
struct Spoil {
    std::size_t word = 0;  // the word's place among those it writes, from 0
    std::size_t byte = 0;  // the byte's place in the word
    bool garble = false;
    bool tries = false;  // count only the recovery's own words, not the start's
};

class Machine : game::Ending {
    static constexpr std::size_t kNotATry = ~std::size_t{0};

    struct Out : game::Line {
        explicit Out(Machine& m) : machine(m) {}
        void send(game::Word word) override { machine.transmit(word); }
        Machine& machine;
    };

    // Before the game, which is built from them.
    Scheduler& m_scheduler;
    MachineSetup m_setup;
    std::mt19937* m_chunking;
    Out m_out;
    StartRecovery m_recovery;
    PreviousRecovery m_previous;
    Machine* m_peer = nullptr;
    bool m_open = false;
    Framer m_framer;
    Time m_flushAt = kZero;
    bool m_flushWaits = false;
    std::string m_waiting;
    std::deque<char> m_onTheLine;  // sent, still to reach the other end
    std::size_t m_bytesSent = 0;
    std::size_t m_bytesQueued = 0;
    std::size_t m_tries = 0;  // words written outside the start's click
    bool m_pressing = false;
    std::optional<std::size_t> m_spoilAt;  // the place of the spoiled byte among those sent
    Time m_lineFreeAt = kZero;
    bool m_sendCompleteDue = false;
    std::optional<Time> m_recoveryTimer;

public:
    Machine(Scheduler& scheduler, const MachineSetup& setup, game::Random& deal, game::Random& delays,
            std::mt19937* chunking = nullptr)
        : m_scheduler(scheduler),
          m_setup(setup),
          m_chunking(chunking),
          m_out(*this),
          m_recovery(m_out, delays, [&scheduler] { return scheduler.now(); }),
          m_previous(m_out, delays),
          game(setup.variant, lineOfTheRules(), *this, deal) {
        m_recovery.attach(game);
        m_previous.attach(game);
    }

    // The other end of the cable: another machine, or this one for a line that echoes.
    void joinTo(Machine& peer) { m_peer = &peer; }

    // The program starts: the port opens, the load runs, and the timer ticks each second
    // from `phase` on.
    void open(Time when, microseconds phase = milliseconds(1000)) {
        m_scheduler.schedule(when, [this] {
            m_open = true;
            game.load();
            ++handled;
        });
        tickAt(when + phase);
    }
    void pressStart(Time when) {
        m_scheduler.schedule(when, [this] {
            m_pressing = true;
            game.clickStart();
            m_pressing = false;
            ++handled;
            rearmRecovery();
        });
    }

    void clickCard(int slot) {
        game.clickCard(slot);
        ++handled;
    }

    bool started() const { return !game.form().Command1.Enabled; }
    bool hasTurn() const { return started() && !game::locked(game.form()); }

    game::Game game;
    std::vector<game::Word> written;  // every word on the line, the recovery's own included
    std::vector<game::Box> boxes;
    std::uint64_t handled = 0;  // handlers run: the board can change only then
    std::optional<Spoil> spoiled;  // set before the start
    std::optional<Time> unlockedAt;  // when the board first had the turn
    // An "iniciado" handed to the receive handler when the player may have missed since
    // the unlock: it would open the board with the missed cards face up.
    int lateIniciados = 0;

private:
    void endWithBox(const std::string& text, const std::string& title) override { boxes.push_back({text, title}); }

    game::Line& lineOfTheRules() {
        if (!m_setup.recovers) return m_out;
        if (m_setup.previous) return m_previous;
        return m_recovery;
    }

    void tickAt(Time when) {
        m_scheduler.schedule(when, [this, when] {
            game.tick();
            ++handled;
            tickAt(when + std::chrono::seconds(1));
        });
    }

    void transmit(game::Word word) {
        written.push_back(word);
        const std::size_t place = spoiled && spoiled->tries ? (m_pressing ? kNotATry : m_tries) : written.size() - 1;
        if (spoiled && place == spoiled->word) m_spoilAt = m_bytesQueued + spoiled->byte;
        m_tries += !m_pressing;
        m_bytesQueued += kWordBytes;
        if (m_onTheLine.empty())
            m_scheduler.schedule(std::max(m_lineFreeAt, m_scheduler.now()) + kCharTime, [this] { sendNextByte(); });
        for (char byte : text(word)) {
            m_lineFreeAt = std::max(m_lineFreeAt, m_scheduler.now()) + kCharTime;
            m_onTheLine.push_back(byte);
        }
        if (m_sendCompleteDue) return;
        m_sendCompleteDue = true;
        m_scheduler.schedule(m_setup.sendCompleteAtOnce ? m_scheduler.now() : m_lineFreeAt, [this] { sendComplete(); });
    }

    // One byte leaves each character time; one event waits for the next.
    void sendNextByte() {
        char byte = m_onTheLine.front();
        m_onTheLine.pop_front();
        if (!m_onTheLine.empty()) m_scheduler.schedule(m_scheduler.now() + kCharTime, [this] { sendNextByte(); });
        if (m_bytesSent++ == m_spoilAt) {
            if (!spoiled->garble) return;
            byte = static_cast<char>(byte ^ 0x20);  // the letter's case turned: no word any more
        }
        if (m_setup.delay == microseconds{0}) return m_peer->arrive(byte);
        m_scheduler.schedule(m_scheduler.now() + m_setup.delay, [this, byte] { m_peer->arrive(byte); });
    }

    void sendComplete() {
        if (!m_setup.sendCompleteAtOnce && m_lineFreeAt > m_scheduler.now()) {
            m_scheduler.schedule(m_lineFreeAt, [this] { sendComplete(); });
            return;
        }
        m_sendCompleteDue = false;
        deliver("");
    }

    void arrive(char byte) {
        if (!m_open) return;  // a port that is not open yet loses what comes
        if (m_setup.byteByByte) {
            feed(std::string(1, byte));
            return;
        }
        m_waiting.push_back(byte);
        if (m_waiting.size() > 1) return;
        const auto latency = microseconds(std::uniform_int_distribution<int>(0, 10'000)(*m_chunking));
        m_scheduler.schedule(m_scheduler.now() + latency, [this] {
            const std::string chunk = std::move(m_waiting);
            m_waiting.clear();
            feed(chunk);
        });
    }

    void feed(const std::string& chunk) {
        for (const std::string& read : m_framer.feed(chunk)) deliver(read);
        if (!m_framer.pending()) return;
        m_flushAt = m_scheduler.now() + kFrameGap;  // the gap starts anew with every chunk
        if (!m_flushWaits) flushWhenDue();
    }

    void flushWhenDue() {
        m_flushWaits = true;
        m_scheduler.schedule(m_flushAt, [this] {
            m_flushWaits = false;
            if (!m_framer.pending()) return;
            if (m_scheduler.now() < m_flushAt) return flushWhenDue();
            for (const std::string& read : m_framer.flush()) deliver(read);
        });
    }

    void deliver(const std::string& read) {
        const Time now = m_scheduler.now();
        const bool handOn = !m_setup.recovers ||
                            (m_setup.previous ? m_previous.onRead(read, now) : m_recovery.onRead(read, now));
        if (handOn) {
            if (unlockedAt && wordOf(read) == game::Word::iniciado && now - *unlockedAt > StartRecovery::kFirstMiss)
                ++lateIniciados;
            Comm1_OnComm(game, read);
            if (!unlockedAt && hasTurn()) unlockedAt = now;
        }
        ++handled;
        rearmRecovery();
    }

    void rearmRecovery() {
        const std::optional<Time> due = m_setup.previous ? m_previous.due() : m_recovery.due();
        if (!due || due == m_recoveryTimer) return;
        m_recoveryTimer = due;
        m_scheduler.schedule(*due, [this] {
            if (m_setup.previous)
                m_previous.onTimer(m_scheduler.now());
            else
                m_recovery.onTimer(m_scheduler.now());
            rearmRecovery();
        });
    }
};

}  // namespace playerlink::sim

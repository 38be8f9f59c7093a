// SPDX-License-Identifier: GPL-3.0-or-later
// Whole games between two rule engines over a simulated cable, with random players, random
// starts and random delivery: every game ends with one winner and one loser, the board rules
// hold after every event, and no game stalls.
#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "simulated_machines.h"

namespace playerlink::sim {
namespace {

double uniform(std::mt19937& rng, double from, double to) {
    return std::uniform_real_distribution<double>(from, to)(rng);
}
bool chance(std::mt19937& rng, double p) { return uniform(rng, 0, 1) < p; }

// Turns cards with a memory of the faces it has seen, now and then at random; clicks only
// backs that a click can reach, and only after its own start.
class Player {
public:
    Player(Scheduler& scheduler, Machine& machine, std::mt19937& rng)
        : m_scheduler(scheduler), m_machine(machine), m_rng(rng) {}

    void startAt(Time when) {
        m_machine.pressStart(when);
        thinkFrom(when);
    }

private:
    void thinkFrom(Time when) {
        m_scheduler.schedule(when + lasting(uniform(m_rng, 0.05, 1.5)), [this] {
            if (m_machine.game.ended()) return;
            act();
            thinkFrom(m_scheduler.now());
        });
    }

    void act() {
        const game::Form& f = m_machine.game.form();
        std::vector<int> reachable;
        int faceUp = -1;
        for (int i = 0; i < game::kSlots; ++i) {
            if (!game::faceDown(f, i)) m_seen[i] = f.Picture1[i].Picture.number;
            if (game::reachable(f, i)) reachable.push_back(i);
            if (game::inPlay(f, i) && !game::faceDown(f, i)) faceUp = i;
        }
        if (reachable.empty()) return;
        int choice = reachable[std::uniform_int_distribution<std::size_t>(0, reachable.size() - 1)(m_rng)];
        if (!chance(m_rng, 0.15)) {
            for (int i : reachable) {
                const bool partnerUp = faceUp >= 0 && m_seen[i] == m_seen[faceUp];
                const bool knownPair = faceUp < 0 && m_seen[i] != 0 && knownElsewhere(i, reachable);
                if (partnerUp || knownPair) choice = i;
            }
            if (m_seen[choice] != 0 && faceUp >= 0 && m_seen[choice] != m_seen[faceUp])
                for (int i : reachable)
                    if (m_seen[i] == 0) choice = i;  // rather a new card than a known miss
        }
        m_machine.clickCard(choice);
        m_seen[choice] = f.Picture1[choice].Picture.number;
    }

    bool knownElsewhere(int slot, const std::vector<int>& reachable) const {
        for (int j : reachable)
            if (j != slot && m_seen[j] == m_seen[slot]) return true;
        return false;
    }

    Scheduler& m_scheduler;
    Machine& m_machine;
    std::mt19937& m_rng;
    std::array<int, game::kSlots> m_seen{};
};

// What one machine's board must keep from its start on.
class BoardRules {
public:
    explicit BoardRules(const Machine& machine) : m_machine(machine) {}

    // Empty while the rules hold; otherwise which one broke.
    std::string check() {
        const game::Form& f = m_machine.game.form();
        // The winning click ends the program before it turns its own card up.
        if (!m_machine.started() || m_machine.game.ended()) return {};
        if (!m_dealt) {
            m_dealt = true;
            std::array<int, game::kPictures + 1> count{};
            for (const auto& area : f.Picture1) ++count[area.Picture.number];
            for (int p = 1; p <= game::kPictures; ++p)
                if (count[p] != 2)
                    return "picture " + std::to_string(p) + " dealt " + std::to_string(count[p]) + " times";
            for (int i = 0; i < game::kSlots; ++i) m_faces[i] = f.Picture1[i].Picture;
        }
        int matched = 0, inPlayUp = 0;
        for (int i = 0; i < game::kSlots; ++i) {
            if (f.Picture1[i].Picture != m_faces[i]) return "the face of slot " + std::to_string(i) + " changed";
            if (m_matched[i] && game::inPlay(f, i)) return "matched slot " + std::to_string(i) + " back in play";
            m_matched[i] = !game::inPlay(f, i);
            if (m_matched[i] && game::faceDown(f, i)) return "matched slot " + std::to_string(i) + " face down";
            matched += m_matched[i];
            inPlayUp += game::inPlay(f, i) && !game::faceDown(f, i);
        }
        if (inPlayUp > 2) return std::to_string(inPlayUp) + " cards in play face up";
        if (f.Marcador != 10 * (matched / 2))
            return "score " + std::to_string(f.Marcador) + " for " + std::to_string(matched) + " matched slots";
        return {};
    }

private:
    const Machine& m_machine;
    bool m_dealt = false;
    std::array<game::Face, game::kSlots> m_faces{};
    std::array<bool, game::kSlots> m_matched{};
};

const game::Box kWon{"Ganaste la partida: Tu marcador es 120", "Fin del juego"};
const game::Box kLost{"Perdiste Losser", "Fin de juego"};

// Both started, neither ended, nobody's turn and no miss counting down for this long: stuck.
constexpr double kStall = 20;
constexpr double kLongestGame = 4 * 3600;

void playWholeGame(std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto setup = [&](bool recovers) {
        return MachineSetup{.variant = chance(rng, 0.5) ? game::Variant::Duplinca : game::Variant::Zelpo,
                            .recovers = recovers,
                            .byteByByte = chance(rng, 0.5),
                            .sendCompleteAtOnce = chance(rng, 0.5)};
    };
    // Now and then one side is an older copy, without the recovery or with the previous one.
    const int older = chance(rng, 0.3) ? (chance(rng, 0.5) ? 1 : 2) : 0;
    const bool previous = chance(rng, 0.4);
    MachineSetup aSetup = setup(older != 1 || previous), bSetup = setup(older != 2 || previous);
    (older == 1 ? aSetup : bSetup).previous = older && previous;

    Scheduler scheduler;
    SeededRandom aDeal(seed * 4 + 1), bDeal(seed * 4 + 2), aDelays(seed * 4 + 3), bDelays(seed * 4 + 4);
    Machine a(scheduler, aSetup, aDeal, aDelays, &rng), b(scheduler, bSetup, bDeal, bDelays, &rng);
    a.joinTo(b);
    b.joinTo(a);
    Player aPlayer(scheduler, a, rng), bPlayer(scheduler, b, rng);

    const auto phase = [&] { return microseconds(std::uniform_int_distribution<int>(1, 1'000'000)(rng)); };
    const double aStart = uniform(rng, 0.05, 4);
    // B's program may open only after A's start, so that A's "Empezado" is lost; only a
    // machine with the recovery can get such a start going.
    const bool late = aSetup.recovers && chance(rng, 0.25);
    const double bOpens = late ? aStart + uniform(rng, 0.001, 3) : uniform(rng, 0, aStart);
    const double bStart = chance(rng, 0.3) ? std::max(bOpens + 0.001, aStart + uniform(rng, -0.005, 0.005))
                                           : bOpens + uniform(rng, 0.05, 4);
    a.open(kZero, phase());
    b.open(at(bOpens), phase());
    aPlayer.startAt(at(aStart));
    bPlayer.startAt(at(bStart));

    BoardRules aRules(a), bRules(b);
    std::string broken;
    Time stuckSince = kZero;
    bool stuck = false;
    std::uint64_t checked = 0;
    scheduler.runUntil(at(kLongestGame), [&] {
        if (a.handled + b.handled == checked) return true;
        checked = a.handled + b.handled;
        broken = aRules.check();
        if (broken.empty()) broken = bRules.check();
        if (broken.empty() && a.hasTurn() && b.hasTurn()) broken = "both boards unlocked";
        const bool waiting = a.started() && b.started() && !a.game.ended() && !b.game.ended() && !a.hasTurn() &&
                             !b.hasTurn() && a.game.form().Cuenta <= 0 && b.game.form().Cuenta <= 0;
        if (!waiting)
            stuck = false;
        else if (!stuck)
            stuck = true, stuckSince = scheduler.now();
        if (broken.empty() && stuck && scheduler.now() - stuckSince > std::chrono::duration<double>(kStall))
            broken = "stalled";
        return broken.empty() && !(a.game.ended() && b.game.ended());
    });

    std::ostringstream state;
    state << "at " << seconds(scheduler.now()) << " s, A " << ::testing::PrintToString(a.game.form()) << "B "
          << ::testing::PrintToString(b.game.form());
    ASSERT_EQ(broken, "") << state.str();
    ASSERT_TRUE(a.game.ended() && b.game.ended()) << "no end " << state.str();
    const bool aWon = a.boxes == std::vector<game::Box>{kWon};
    EXPECT_EQ(a.boxes, std::vector<game::Box>{aWon ? kWon : kLost});
    EXPECT_EQ(b.boxes, std::vector<game::Box>{aWon ? kLost : kWon});
}

TEST(TwoMachines, EveryGameEndsWithOneWinnerAndOneLoserAndNeverStalls) {
    for (std::uint32_t seed = 1; seed <= WHOLE_GAMES; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        playWholeGame(seed);
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace
}  // namespace playerlink::sim

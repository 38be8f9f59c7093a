// SPDX-License-Identifier: GPL-3.0-or-later
// Two rule engines play whole games against each other, each through its own serial line and
// start recovery on a pty, the two masters joined like a null-modem cable.
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>

#include "game/game.h"
#include "game/support.h"
#include "link/game_link.h"
#include "link/receive.h"
#include "link/serial_line.h"
#include "pty_pair.h"

namespace {

using namespace std::chrono_literals;
using ptytest::PtyPair;

// Copies whatever one master reads onto the other, both ways: a null-modem cable. Paced, it
// hands on one byte a millisecond, about the 960 characters a second of 9600 baud, so that
// words arrive in one-byte chunks as on a real line.
class Cable {
public:
    enum class Pace { Free, OneBytePerMillisecond };
    Cable(PtyPair& a, PtyPair& b, Pace pace)
        : m_aToB(a.masterFd(), b.masterFd(), pace), m_bToA(b.masterFd(), a.masterFd(), pace) {}

private:
    struct Direction {
        Direction(int from, int to, Pace pace) : to(to), incoming(from, QSocketNotifier::Read) {
            QObject::connect(&incoming, &QSocketNotifier::activated, [this, from, pace] {
                char buffer[4096];
                for (ssize_t n; (n = ::read(from, buffer, sizeof buffer)) > 0;) queue.append(buffer, std::size_t(n));
                if (pace == Pace::Free) hand(queue.size());
            });
            if (pace == Pace::OneBytePerMillisecond) {
                QObject::connect(&clock, &QTimer::timeout, [this] { hand(1); });
                clock.setTimerType(Qt::PreciseTimer);
                clock.start(1ms);
            }
        }
        void hand(std::size_t count) {
            count = std::min(count, queue.size());
            for (std::size_t done = 0; done < count;) {
                const ssize_t w = ::write(to, queue.data() + done, count - done);
                if (w > 0) done += std::size_t(w);
            }
            queue.erase(0, count);
        }
        int to;
        std::string queue;
        QSocketNotifier incoming;
        QTimer clock;
    };
    Direction m_aToB, m_bToA;
};

using game::SeededRandom;

struct Boxes : game::Ending {
    std::vector<std::string> texts;
    void endWithBox(const std::string& text, const std::string&) override { texts.push_back(text); }
};

// One machine as the program wires it: the serial line, the start recovery, the rules; and a
// player who clicks a reachable back now and then.
struct Machine {
    Machine(game::Variant variant, const PtyPair& pty, std::uint32_t seed)
        : random(seed), recoveryRandom(seed ^ 0x5bd1e995u), player(seed ^ 0x9e3779b9u),
          gameLink(line, &recoveryRandom), game(variant, gameLink, boxes, random) {
        gameLink.attach(game);
        EXPECT_EQ(line.open(QString::fromStdString(pty.slavePath())), QString());
        line.setFrameGap(500ms);  // wide, so a stalled test thread cannot cut a word in two
        QObject::connect(&line, &playerlink::SerialLine::received, &gameLink, &playerlink::GameLink::onReceived);
        QObject::connect(&gameLink, &playerlink::GameLink::received, [this](const std::string& read) {
            if (read == "Continua") {
                ++continuaRead;
                unlockedFor.reset();  // the player waits for the hand-over's last word
            }
            playerlink::Comm1_OnComm(game, read);
        });
        game.load();
    }

    bool started() const { return !game.form().Command1.Enabled; }
    bool playing() const { return started() && !game.ended() && !game::locked(game.form()); }

    // Clicks one reachable back: on its first turn a miss, so that the turn goes over the line
    // both ways; later the mate of a card just turned up when it remembers it (two times in
    // three), otherwise any, so that games have pairs as well as misses.
    void play(std::chrono::milliseconds reaction) {
        if (game.ended() || !started()) return;  // clicks before the start are the rules' own tests
        const game::Form& f = game.form();
        // A player starts on a board some time after the last word that unlocked it: the
        // test's ticks are far faster than a second, and a loaded machine may spread the
        // hand-over's words over longer than its countdown.
        if (game::locked(f)) {
            unlockedFor.reset();
            return;
        }
        if (!unlockedFor) unlockedFor.emplace(reaction);
        if (!unlockedFor->hasExpired()) return;
        std::vector<int> backs, mates, others;
        bool oneUp = false;
        for (int i = 0; i < game::kSlots; ++i) {
            if (game::inPlay(f, i) && !game::faceDown(f, i)) oneUp = true;
            if (!game::reachable(f, i)) continue;
            backs.push_back(i);
            (f.Picture1[i].Picture == f.Picture2.Picture ? mates : others).push_back(i);
        }
        if (oneUp && !missed && !others.empty()) {
            missed = true;
            game.clickCard(others.front());
        } else if (oneUp && !mates.empty() && player() % 3 != 0) {
            game.clickCard(mates.front());
        } else if (!backs.empty()) {
            game.clickCard(backs[player() % backs.size()]);
        }
    }

    playerlink::SerialLine line;
    Boxes boxes;
    SeededRandom random, recoveryRandom;
    std::mt19937 player;
    playerlink::GameLink gameLink;
    game::Game game;
    int continuaRead = 0;
    bool missed = false;
    std::optional<QDeadlineTimer> unlockedFor;
};

enum class Start {
    OneAfterTheOther,  // the second presses start once the first one's "Empezado" has come
    Together,          // both press start before either has read the other's "Empezado"
    SecondOpensLate,   // the second program opens its port after the first one's start
};

struct GameCase {
    const char* name;
    game::Variant a, b;
    Start start;
    Cable::Pace pace;
    friend void PrintTo(const GameCase& c, std::ostream* os) { *os << c.name; }
};

void playWholeGame(std::uint32_t seed, const GameCase& c) {
    PtyPair ptyA, ptyB;
    ASSERT_FALSE(ptyA.slavePath().empty());
    ASSERT_FALSE(ptyB.slavePath().empty());
    Cable cable(ptyA, ptyB, c.pace);
    auto a = std::make_unique<Machine>(c.a, ptyA, seed);
    std::unique_ptr<Machine> b;
    if (c.start != Start::SecondOpensLate) b = std::make_unique<Machine>(c.b, ptyB, seed + 1000);

    a->game.clickStart();
    switch (c.start) {
    case Start::OneAfterTheOther: {
        const QDeadlineTimer startBy(10s);
        while (b->game.form().Label3.Caption != "Empezado" && !startBy.hasExpired()) ptytest::runEvents(5ms);
        ASSERT_EQ(b->game.form().Label3.Caption, "Empezado");
        break;
    }
    case Start::Together:
        break;
    case Start::SecondOpensLate:
        ptytest::runEvents(100ms);  // A's "Empezado" waits at B's port, unread
        b = std::make_unique<Machine>(c.b, ptyB, seed + 1000);
        break;
    }
    b->game.clickStart();

    // The timer ticks faster than once a second: the rules count ticks, not time.
    constexpr auto tickEvery = 4ms;
    // Longer than a hand-over takes on the line: 200 ms paced, a moment free.
    const auto reaction = c.pace == Cable::Pace::Free ? 20ms : 300ms;
    QDeadlineTimer nextTick(tickEvery);
    const QDeadlineTimer stallBy(90s);
    while (!(a->game.ended() && b->game.ended()) && !stallBy.hasExpired()) {
        ptytest::runEvents(1ms);
        // A start that recovers unlocks one board only, and the turn is never on both.
        ASSERT_FALSE(a->playing() && b->playing()) << "both boards are unlocked";
        a->play(reaction);
        b->play(reaction);
        if (nextTick.hasExpired()) {
            nextTick.setRemainingTime(tickEvery);
            a->game.tick();
            b->game.tick();
        }
    }
    ASSERT_TRUE(a->game.ended() && b->game.ended()) << "the game stalled";
    ptytest::runEvents(reaction + 100ms);  // the last hand-over may still be on the line
    Machine& winner = a->game.form().Marcador == 120 ? *a : *b;
    Machine& loser = &winner == a.get() ? *b : *a;
    EXPECT_EQ(winner.game.form().Marcador, 120);
    EXPECT_EQ(winner.boxes.texts, std::vector<std::string>{"Ganaste la partida: Tu marcador es 120"});
    EXPECT_EQ(loser.boxes.texts, std::vector<std::string>{"Perdiste Losser"});
    EXPECT_LT(loser.game.form().Marcador, 120);
    // The turn went over the line both ways, 24 words a time.
    for (const Machine* m : {a.get(), b.get()}) {
        EXPECT_GT(m->continuaRead, 0);
        EXPECT_EQ(m->continuaRead % 24, 0);
    }
}

class GameOverPtys : public ::testing::TestWithParam<GameCase> {};

TEST_P(GameOverPtys, EndsWithOneWinnerAndOneLoser) {
    const int games = GetParam().pace == Cable::Pace::Free ? 3 : 1;
    for (std::uint32_t seed = 1; seed <= std::uint32_t(games); ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        playWholeGame(seed, GetParam());
    }
}

using game::Variant;
INSTANTIATE_TEST_SUITE_P(Line, GameOverPtys, ::testing::Values(
    GameCase{"StartOneAfterTheOther", Variant::Duplinca, Variant::Zelpo, Start::OneAfterTheOther, Cable::Pace::Free},
    GameCase{"StartTogether", Variant::Zelpo, Variant::Duplinca, Start::Together, Cable::Pace::Free},
    GameCase{"SecondOpensLate", Variant::Duplinca, Variant::Duplinca, Start::SecondOpensLate, Cable::Pace::Free},
    GameCase{"StartTogetherAtTheSpeedOfTheLine", Variant::Zelpo, Variant::Zelpo, Start::Together,
             Cable::Pace::OneBytePerMillisecond}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// A game held from its fork until its launcher's word: it plays with that word and the line
// said with it, and without one it ends without playing.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "cable/held_game.h"
#include "support.h"

namespace cable {
namespace {

using namespace std::chrono_literals;

constexpr int kPlayedWithoutWord = 100;

struct WordCase {
    unsigned char word;
    std::string line;
};

class HeldGameWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(HeldGameWord, TheGameWaitsForTheWordAndPlaysWithItAndItsLine) {
    const WordCase& c = GetParam();
    bool closed = false;  // in the child: its launcher's descriptors let go before it plays
    HeldGame game(signalPipe(), [&closed] { closed = true; }, [&closed, &c](unsigned char word, const std::string& line) {
        const std::string expected = c.line.substr(0, HeldGame::kLongestLine);
        return closed && line == expected ? word : kPlayedWithoutWord;
    });
    ASSERT_GT(game.pid(), 0);
    EXPECT_EQ(waitUpTo(game.pid(), 150ms), std::nullopt) << "the game did not wait for the word";
    game.say(c.word, c.line);
    game.say(0x55, "later");  // only the first word counts
    const auto status = endOf(game.pid());
    ASSERT_TRUE(status) << "the word did not reach the game";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), c.word);
}

// Any byte is a word, 0 and 0xFF too; 1 would read as a game that did not play. The line may
// be empty, and one too long reaches the game cut at its longest.
INSTANTIATE_TEST_SUITE_P(Words, HeldGameWord, ::testing::Values(
    WordCase{0x00, ""}, WordCase{'D', ""}, WordCase{'Z', "conexión con 192.0.2.7"},
    WordCase{0xFF, std::string(HeldGame::kLongestLine + 40, 'x')}),
    [](const auto& info) { return "Byte" + std::to_string(info.param.word); });

TEST(HeldGame, LetGoOrLeftTheGameEndsWithoutPlaying) {
    for (const bool explicitly : {true, false}) {
        SCOPED_TRACE(explicitly ? "let go" : "left");
        pid_t pid = -1;
        {
            HeldGame game(signalPipe(), [] {}, [](unsigned char, const std::string&) { return kPlayedWithoutWord; });
            pid = game.pid();
            if (explicitly) {
                game.letGo();
                game.say('Z');  // too late: the game has been let go
            }
        }
        ASSERT_GT(pid, 0);
        // A child that kept its own copy of the word's pipe would wait for ever.
        const auto status = endOf(pid);
        ASSERT_TRUE(status) << "the game went on waiting";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 1);
    }
}

}  // namespace
}  // namespace cable

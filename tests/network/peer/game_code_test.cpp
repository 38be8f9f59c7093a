// SPDX-License-Identifier: GPL-3.0-or-later
// A game's code: drawn evenly from its alphabet, read back however the player typed it,
// shown in groups, compared whole.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "network/peer/game_code.h"

namespace network::peer {
namespace {

TEST(GameCode, IsDrawnEvenlyFromAnAlphabetWithoutLookAlikes) {
    EXPECT_EQ(kCodeAlphabet.size(), 24u);
    for (const char c : std::string_view("0O1IL2Z5S8BU")) EXPECT_EQ(kCodeAlphabet.find(c), std::string_view::npos) << c;
    std::set<std::string> drawn;
    std::map<char, int> seen;
    constexpr int kCodes = 3000;
    for (int i = 0; i < kCodes; ++i) {
        const std::string code = drawGameCode();
        ASSERT_TRUE(isStrongCode(code)) << code;
        for (const char c : code) ++seen[c];
        drawn.insert(code);
    }
    EXPECT_EQ(drawn.size(), std::size_t{kCodes}) << "none alike in 10^11";
    // 1,000 of each symbol expected (31 either way as a rule): a symbol never drawn, or drawn
    // a sixth more or less often than the others, lies far outside.
    ASSERT_EQ(seen.size(), kCodeAlphabet.size());
    for (const auto& [c, n] : seen) EXPECT_TRUE(n > 850 && n < 1150) << c << ": " << n;
}

struct ReadCase {
    const char* typed;
    std::optional<std::string> read;
};

TEST(GameCode, ReadsWhatThePlayerTypedWhateverTheCaseAndSeparators) {
    for (const auto& [typed, read] : std::initializer_list<ReadCase>{
             {"K7QM-X4RP", "K7QMX4RP"},
             {"k7qm-x4rp", "K7QMX4RP"},
             {"K7QMX4RP", "K7QMX4RP"},
             {"K7QM X4RP", "K7QMX4RP"},
             {"k-7-q-m-x-4-r-p", "K7QMX4RP"},
             {"012345", "012345"},  // an older game's code, for a joiner
             {"K7QM-X4R", std::nullopt},
             {"K7QM-X4RPA", std::nullopt},
             {"K7QM-X4R0", std::nullopt},  // a zero, which no code holds
             {"K7QM-X4RO", std::nullopt},
             {"K7QM_X4RP", std::nullopt},
             {"K7QM\tX4RP", std::nullopt},
             {"12345", std::nullopt},
             {"1234567", std::nullopt},
             {"12-3456", std::nullopt},
             {"", std::nullopt},
             {"--------", std::nullopt},
             {"K7QM-X4R\xc3\x91", std::nullopt}})
        EXPECT_EQ(readGameCode(typed), read) << typed;
}

TEST(GameCode, IsShownInTwoGroupsThatReadBack) {
    EXPECT_EQ(shownCode("K7QMX4RP"), "K7QM-X4RP");
    EXPECT_EQ(shownCode("012345"), "012345");
    for (int i = 0; i < 20; ++i) {
        const std::string code = drawGameCode();
        EXPECT_EQ(readGameCode(shownCode(code)), code);
    }
    EXPECT_TRUE(isStrongCode("K7QMX4RP"));
    EXPECT_FALSE(isStrongCode("012345")) << "six digits fall to a patient scanner";
    EXPECT_TRUE(isGreetedCode("012345"));
    EXPECT_FALSE(isGreetedCode("K7QM-X4RP")) << "the greeting carries the plain form only";
}

TEST(GameCode, IsTheSameOnlyWhenEverySymbolIs) {
    EXPECT_TRUE(sameCode("K7QMX4RP", "K7QMX4RP"));
    EXPECT_TRUE(sameCode("000000", "000000"));
    for (const auto& [given, wanted] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"K7QMX4RA", "K7QMX4RP"}, {"A7QMX4RP", "K7QMX4RP"}, {"k7qmx4rp", "K7QMX4RP"}, {"K7QM-X4RP", "K7QMX4RP"},
             {"", "K7QMX4RP"}, {"K7QMX4R", "K7QMX4RP"}, {"123456", "K7QMX4RP"}, {"123457", "123456"}, {"", ""},
             {"abcdef", "abcdef"}})
        EXPECT_FALSE(sameCode(given, wanted)) << given << " for " << wanted;
}

}  // namespace
}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
// The framer: which reads the receive handler gets out of the bytes as they come.
#include "link/framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace playerlink {
namespace {

using namespace std::string_literals;
using Reads = std::vector<std::string>;

// A chunk of bytes as the port hands it over; kGap stands for a pause longer than kFrameGap.
const std::string kGap = "<gap>";

struct FrameCase {
    const char* name;
    std::vector<std::string> chunks;
    Reads reads;
    friend void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }
};

std::string times(int n, const std::string& s) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::vector<std::string> chunksOf(const std::string& bytes, std::size_t size) {
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size(); at += size) chunks.push_back(bytes.substr(at, size));
    return chunks;
}

// 5000 bytes without a word in them, as reads of at most 1024.
Reads noiseReads() {
    Reads reads(4, std::string(1024, 'x'));
    reads.push_back(std::string(5000 - 4 * 1024, 'x'));
    return reads;
}

Reads flood() {
    Reads reads = noiseReads();
    reads.push_back("Continua");
    for (const std::string& r : noiseReads()) reads.push_back(r);
    return reads;
}

class Frame : public ::testing::TestWithParam<FrameCase> {};

// Words come out at the feed that brings their 8th byte: nothing may be left waiting at the
// end unless the case lets the gap pass.
TEST_P(Frame, HandsOverEachWordAsAReadOfItsOwn) {
    Framer framer;
    Reads reads;
    for (const std::string& chunk : GetParam().chunks) {
        for (std::string& r : chunk == kGap ? framer.flush() : framer.feed(chunk)) {
            EXPECT_LE(r.size(), Framer::kMaxRead);
            reads.push_back(std::move(r));
        }
    }
    EXPECT_FALSE(framer.pending());
    EXPECT_EQ(reads, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(
    Framer, Frame,
    ::testing::Values(
        FrameCase{"WholeWord", {"Empezado"}, {"Empezado"}},
        FrameCase{"SplitInTwo", {"Perd", "iste"}, {"Perdiste"}},
        FrameCase{"ByteByByte", chunksOf("iniciado", 1), {"iniciado"}},
        FrameCase{"StartWordsRunTogether", {"Empezadoiniciado"}, {"Empezado", "iniciado"}},
        FrameCase{"HandOverRunTogether", chunksOf(times(24, "Continua"), 5), Reads(24, "Continua")},
        FrameCase{"NoiseAround", {"xyEmpezadoz"}, {"xy", "Empezado", "z"}},
        FrameCase{"BrokenWordBeforeTheSame", {"EmpEmpezado"}, {"Emp", "Empezado"}},
        FrameCase{"FirstLetterTwice", {"CC", "ontinua"}, {"C", "Continua"}},
        FrameCase{"RepeatedSyllable", {"inininiciado"}, {"inin", "iniciado"}},
        FrameCase{"PrefixOfAnotherWordBefore", {"PerEmpezado"}, {"Per", "Empezado"}},
        FrameCase{"LonePrefixAfterTheGap", {"Cont", kGap}, {"Cont"}},
        FrameCase{"RestAfterTheGap", {"Cont", kGap, "inua"}, {"Cont", "inua"}},
        FrameCase{"GapWithNothingWaiting", {"Perdiste", kGap}, {"Perdiste"}},
        FrameCase{"SmallLetters", {"empezado"}, {"empezado"}},
        FrameCase{"Capitals", {"CONTINUA"}, {"CONTINUA"}},
        FrameCase{"BlankInside", {"Empe zado"}, {"Empe zado"}},
        FrameCase{"NulsAround", {"\0\0Continua\0"s}, {"\0\0"s, "Continua", "\0"s}},
        FrameCase{"NulInside", {"Cont\0inua"s}, {"Cont\0inua"s}},
        FrameCase{"Flood", {std::string(5000, 'x') + "Continua" + std::string(5000, 'x')}, flood()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace playerlink

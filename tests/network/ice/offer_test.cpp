// SPDX-License-Identifier: GPL-3.0-or-later
// The word each side sends through the chat: written and read back whole, found inside a pasted
// text, and refused, with the reason, whenever a stranger's word is wrong in any part.
#include "network/ice/offer.h"

#include <gtest/gtest.h>

namespace network::ice {
namespace {

// The tests' shared offer, with limits and order chosen on purpose. Its user fragment has 4
// characters and its password 22, the shortest that pass: the refusal table turns down 3 and 21.
// The host candidate has the highest priority, 2130706431, yet stands last, so a writer or reader
// that sorted by priority would break the comparisons below.
Offer sample() {
    return {Side::Waiting,
            "Ab+/",
            "abcdefghijklmnopqrstuv",
            {{Kind::ServerReflexive, "2", 1694498815, "198.51.100.1", 40000},
             {Kind::Relayed, "3", 16777215, "203.0.113.9", 49152},
             {Kind::Host, "1", 2130706431, "2001:db8::7", 50001}}};
}

TEST(Offer, IsWrittenAsOneShellSafeWordAndReadBackWhole) {
    const std::string word = offerText(sample());
    EXPECT_EQ(word, "ice1,w,Ab+/,abcdefghijklmnopqrstuv,s-2-1694498815-198.51.100.1-40000,"
                    "r-3-16777215-203.0.113.9-49152,h-1-2130706431-2001:db8::7-50001");
    // Nothing a shell, a chat's markup or a line wrap would change.
    EXPECT_EQ(word.find_first_of(" \t\n;&|<>()$`\\\"'*?[]#~!{}_"), std::string::npos);
    // The full stop right after the word touches the last port: it has to be dropped for 50001 to
    // be read. The side given is the one expected to have written the word, not the reader's own.
    const ReadOffer read = readOffer("Mi respuesta: " + word + ".\nGracias", Side::Waiting);
    ASSERT_TRUE(read.offer) << static_cast<int>(read.refusal);
    EXPECT_EQ(*read.offer, sample());
}

TEST(Offer, KeepsAtMostEightCandidates) {
    // Three candidates grow to twelve with copies of the first. The reader refuses nine as too
    // many, so a successful read here means that offerText itself cut the list.
    Offer many = sample();
    many.candidates.resize(12, many.candidates[0]);
    const ReadOffer read = readOffer(offerText(many), Side::Waiting);
    ASSERT_TRUE(read.offer);
    EXPECT_EQ(read.offer->candidates.size(), kMostCandidates);
}

TEST(Offer, AStrangersWordIsRefusedWholeWhenAnyPartIsWrong) {
    // Ends in a comma so that a case can append its candidate directly; taking that last character
    // off leaves a word with no candidate at all.
    const std::string good = "ice1,j,Ab+/,abcdefghijklmnopqrstuv,";
    const struct {
        // A std::string, not a char pointer, so that a case can hold a NUL. That one gives its
        // length, 22 = 15 + 1 + 1 + 3 + 2; without it the text would stop after the first 15
        // characters, at the address.
        std::string text;
        Refusal refusal;
    } cases[] = {
        {"", Refusal::Missing},
        {"duplinca-red --join 203.0.113.7", Refusal::Missing},
        {"xice1,j,Ab+/", Refusal::Missing},  // only a word that starts so
        {"ice2,j,Ab+/,abcdefghijklmnopqrstuv,h-1-1-192.0.2.1-1", Refusal::BadTag},
        {"ice1,w,Ab+/,abcdefghijklmnopqrstuv,h-1-1-192.0.2.1-1", Refusal::OtherSide},
        {"ice1,x,Ab+/,abcdefghijklmnopqrstuv,h-1-1-192.0.2.1-1", Refusal::BadSide},
        {"ice1,j,Abc,abcdefghijklmnopqrstuv,h-1-1-192.0.2.1-1", Refusal::BadCredentials},      // ufrag too short
        {"ice1,j,Ab+/,abcdefghijklmnopqrstu,h-1-1-192.0.2.1-1", Refusal::BadCredentials},      // password too short
        {"ice1,j,Ab=/,abcdefghijklmnopqrstuv,h-1-1-192.0.2.1-1", Refusal::BadCredentials},     // not ICE's characters
        {good.substr(0, good.size() - 1), Refusal::NoCandidate},
        {good + "h-1-1-192.0.2.1-1,", Refusal::BadCandidate},                                  // an empty one
        {good + "x-1-1-192.0.2.1-1", Refusal::BadCandidate},                                   // no such kind
        {good + "h-1-1-example.org-1", Refusal::BadCandidate},                                 // a name: never looked up
        {good + "h-1-1-192.0.2.1-0", Refusal::BadCandidate},
        {good + "h-1-1-192.0.2.1-65536", Refusal::BadCandidate},
        {good + "h-1-1-192.0.2.1-080", Refusal::BadCandidate},                                 // a leading zero
        {good + "h-1-0-192.0.2.1-1", Refusal::BadCandidate},                                   // no priority
        {good + "h-1-4294967296-192.0.2.1-1", Refusal::BadCandidate},
        {good + "h-1-1-0.0.0.0-1", Refusal::BadCandidate},
        {good + "h-1-1-255.255.255.255-1", Refusal::BadCandidate},
        {good + "h-1-1-224.0.0.251-5353", Refusal::BadCandidate},
        {good + "h-1-1-ff02::1-1", Refusal::BadCandidate},
        {good + "h-1-1-fe80::1%eth0-1", Refusal::BadCandidate},
        {good + "h-1-1-fe80::1-1", Refusal::BadCandidate},                                     // needs a scope
        {good + "h-1-1-::-1", Refusal::BadCandidate},
        {good + "h-1-1-192.0.2.1-1-2", Refusal::BadCandidate},
        {good + "h-/../etc-1-192.0.2.1-1", Refusal::BadCandidate},
        {good + "h-123456789012345678901234567890123-1-192.0.2.1-1", Refusal::BadCandidate},  // a foundation too long
        {good + "h-1-1-192.0.2.1-1\x01", Refusal::BadCandidate},
        {good + std::string("h-1-1-192.0.2.1\0\x1b[2J-1", 22), Refusal::BadCandidate},         // hidden after a NUL
        {good + std::string(1100, '1'), Refusal::TooLong},
    };
    for (const auto& c : cases) {
        // With the joiner expected as writer, a "w" is the other side's word, while an "x" is no
        // side.
        const ReadOffer read = readOffer(c.text, Side::Joining);
        EXPECT_FALSE(read.offer) << c.text;
        EXPECT_EQ(read.refusal, c.refusal) << c.text;
        EXPECT_FALSE(refusalText(read.refusal, Side::Joining).empty());
    }
    // Nine candidates make 35 + 17 + 8 * 18 = 196 characters, far below the 1135 of the too-long
    // case, so it is their number that refuses them.
    std::string nine = good + "h-1-1-192.0.2.1-1";
    for (int i = 0; i < 8; ++i) nine += ",h-1-1-192.0.2.1-1";
    EXPECT_EQ(readOffer(nine, Side::Joining).refusal, Refusal::TooMany);
}

TEST(Offer, AnAddressIsReadBackInItsOneFormAndQuotesAroundTheWordAreNoPartOfIt) {
    for (const std::string text : {"«ice1,j,Ab+/,abcdefghijklmnopqrstuv,h-1-7-2001:DB8:0:0::7-9,s-2-8-192.0.2.1-10»",
                                   "\"ice1,j,Ab+/,abcdefghijklmnopqrstuv,h-1-7-2001:DB8:0:0::7-9,s-2-8-192.0.2.1-10\";"}) {
        const ReadOffer read = readOffer(text, Side::Joining);
        // Must stop the test on failure, since the next lines dereference the offer.
        ASSERT_TRUE(read.offer) << text;
        EXPECT_EQ(read.offer->candidates[0].address, "2001:db8::7");
        // The closing quote follows this port directly, so the 10 also shows where the word was
        // ended.
        EXPECT_EQ(read.offer->candidates[1].port, 10);
    }
}

}  // namespace
}  // namespace network::ice

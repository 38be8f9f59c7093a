// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer over the framer and the receive handler: any bytes, in any chunks, with pauses.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "game/support.h"
#include "link/framer.h"
#include "link/receive.h"
#include "link/words.h"

namespace {

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// The bytes fed since the last pause, and the reads that came out of them.
struct Segment {
    std::string bytes;
    std::vector<std::string> reads;

    // Nothing lost, added or reordered; and every word in the bytes, and nothing else that
    // is a word, came out as a read of its own.
    void check() const {
        std::string joined;
        std::set<std::size_t> wordsAt;
        for (const std::string& read : reads) {
            if (playerlink::wordOf(read)) wordsAt.insert(joined.size());
            joined += read;
        }
        require(joined == bytes, "the reads are not the bytes");
        for (std::size_t at = 0; at + 8 <= bytes.size(); ++at)
            if (playerlink::wordOf(std::string_view(bytes).substr(at, 8)))
                require(wordsAt.count(at) == 1, "a word not handed over as a read of its own");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    game::Harness h;
    h.startMyTurn();
    playerlink::Framer framer;
    Segment segment;

    const auto receive = [&](std::vector<std::string> reads) {
        for (std::string& read : reads) {
            require(!read.empty() && read.size() <= playerlink::Framer::kMaxRead, "read size");
            const bool endedBefore = h.game.ended();
            game::Form expected = h.form();
            if (!endedBefore) expected.Label3.Caption = read;
            playerlink::Comm1_OnComm(h.game, read);
            const auto word = playerlink::wordOf(read);
            if (endedBefore || !word || word == game::Word::Empezado)
                require(h.form() == expected, "a read that is no unlock changed the board");
            require(h.form().Label3.Caption == expected.Label3.Caption, "Label3 is not the read");
            segment.reads.push_back(std::move(read));
        }
    };

    while (input.remaining_bytes() > 0) {
        if (input.ConsumeIntegralInRange(0, 7) == 0) {  // a pause longer than the gap
            std::vector<std::string> flushed = framer.flush();
            for (const std::string& read : flushed) require(!playerlink::wordOf(read), "a word held back");
            receive(std::move(flushed));
            require(!framer.pending(), "pending after the gap");
            segment.check();
            segment = {};
        } else {
            const std::string chunk = input.ConsumeRandomLengthString(2048);
            segment.bytes += chunk;
            receive(framer.feed(chunk));
        }
    }
    receive(framer.flush());
    segment.check();
    return 0;
}

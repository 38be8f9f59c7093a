// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer over the start recovery between two machines on a simulated line: any one-way
// delays below the recovery's bound, opens and starts at any time, older copies (without the
// recovery, or with the previous version's), reads in any chunks, any draws for the delays,
// and one byte lost or garbled. Never two boards open, never a word from a side after its own
// board is unlocked, never an "iniciado" handed to a board whose player may have missed since
// its unlock, nothing but the start's words.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "link/core/simulated_machines.h"

namespace {

using namespace playerlink::sim;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// The recovery's delays drawn from the input, then from the middle of the range.
struct InputRandom : game::Random {
    explicit InputRandom(FuzzedDataProvider& input) : in(input) {}
    void reseedFromClock() override {}
    float next() override {
        if (in.remaining_bytes() == 0) return 0.5f;
        return std::min(in.ConsumeProbability<float>(), std::nextafter(1.0f, 0.0f));
    }
    FuzzedDataProvider& in;
};

MachineSetup setupFrom(FuzzedDataProvider& in) {
    // Both ways together stay within the round trip the recovery is built for.
    const auto half = std::chrono::duration_cast<milliseconds>(playerlink::StartRecovery::kForgetAfter) / 2;
    const int recovery = in.ConsumeIntegralInRange(0, 4);  // none, the previous version's, or this one
    return {.variant = in.ConsumeBool() ? game::Variant::Duplinca : game::Variant::Zelpo,
            .recovers = recovery != 0,
            .previous = recovery == 1,
            .byteByByte = in.ConsumeBool(),
            .sendCompleteAtOnce = in.ConsumeBool(),
            .delay = milliseconds(in.ConsumeIntegralInRange<int>(0, int(half.count()) - 50))};
}

std::optional<Spoil> spoilFrom(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange(0, 2) != 0) return std::nullopt;
    return Spoil{.word = in.ConsumeIntegralInRange<std::size_t>(0, 3),
                 .byte = in.ConsumeIntegralInRange<std::size_t>(0, kWordBytes - 1),
                 .garble = in.ConsumeBool(),
                 .tries = in.ConsumeBool()};
}

void requireOnlyStartWords(const Machine& m) {
    for (std::size_t i = 0; i < m.written.size(); ++i)
        require(m.written[i] == (i == 0 ? game::Word::Empezado : game::Word::iniciado), "a word that is not the start's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const MachineSetup aSetup = setupFrom(in), bSetup = setupFrom(in);
    const double aOpens = in.ConsumeFloatingPointInRange(0.0, 5.0), bOpens = in.ConsumeFloatingPointInRange(0.0, 5.0);
    const double aStarts = aOpens + in.ConsumeFloatingPointInRange(0.01, 5.0);
    const double bStarts = bOpens + in.ConsumeFloatingPointInRange(0.01, 5.0);
    const std::optional<Spoil> aSpoil = spoilFrom(in), bSpoil = spoilFrom(in);
    std::mt19937 chunking(in.ConsumeIntegral<std::uint32_t>());

    Scheduler scheduler;
    SeededRandom aDeal(1), bDeal(2);
    InputRandom delays(in);
    Machine a(scheduler, aSetup, aDeal, delays, &chunking), b(scheduler, bSetup, bDeal, delays, &chunking);
    a.spoiled = aSpoil;
    b.spoiled = bSpoil;
    a.joinTo(b);
    b.joinTo(a);
    a.open(at(aOpens));
    b.open(at(bOpens));
    a.pressStart(at(aStarts));
    b.pressStart(at(bStarts));

    std::optional<std::size_t> aWrote, bWrote;  // when its own board was unlocked
    scheduler.runUntil(at(std::max(aStarts, bStarts) + 300), [&] {
        require(!(a.hasTurn() && b.hasTurn()), "both boards unlocked");
        if (!aWrote && a.hasTurn()) aWrote = a.written.size();
        if (!bWrote && b.hasTurn()) bWrote = b.written.size();
        require(!aWrote || a.written.size() == *aWrote, "a word written after its own board was unlocked");
        require(!bWrote || b.written.size() == *bWrote, "a word written after its own board was unlocked");
        require(a.lateIniciados + b.lateIniciados == 0, "an iniciado handed to a board that may have missed");
        return true;
    });
    requireOnlyStartWords(a);
    requireOnlyStartWords(b);
    return 0;
}

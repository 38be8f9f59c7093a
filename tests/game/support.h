// SPDX-License-Identifier: GPL-3.0-or-later
// A game wired to a recording line, a recording ending and a scripted generator.
#pragma once

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "game/game.h"

namespace game {

inline void PrintTo(Variant variant, std::ostream* os) { *os << (variant == Variant::Zelpo ? "Zelpo" : "Duplinca"); }

inline void PrintTo(Face face, std::ostream* os) { *os << "picture " << face.number; }

inline void PrintTo(const Form& f, std::ostream* os) {
    *os << "\n  slot face/inPlay/down/clickable:";
    for (int i = 0; i < kSlots; ++i)
        *os << (i % 6 ? " " : "\n   ") << f.Picture1[i].Picture.number << '/' << f.Picture1[i].Enabled
            << f.Command2[i].Visible << f.Command2[i].Enabled;
    *os << "\n  Picture2=" << f.Picture2.Picture.number << " Command1=" << f.Command1.Enabled << " Text1=\""
        << f.Text1.Text << "\" Label1=\"" << f.Label1.Caption << "\"/" << f.Label1.Visible << " Label3=\""
        << f.Label3.Caption << "\" Marcador=" << f.Marcador << " Cuenta=" << f.Cuenta << '\n';
}

struct RecordingLine : Line {
    std::vector<Word> sent;
    void send(Word word) override { sent.push_back(word); }
};

struct Box {
    std::string text, title;
    friend bool operator==(const Box&, const Box&) = default;
};

struct RecordingEnding : Ending {
    std::vector<Box> boxes;
    // Runs while the box is open, as the events that a window handles meanwhile do.
    std::function<void()> whileOpen;
    void endWithBox(const std::string& text, const std::string& title) override {
        boxes.push_back({text, title});
        if (auto events = std::exchange(whileOpen, nullptr)) events();  // once: a second box would not open
    }
};

// Plays back given values, then the slots 0, 1, 2, ... in turn.
struct ScriptedRandom : Random {
    std::deque<float> values;
    int reseeds = 0;
    int fallback = 0;
    void reseedFromClock() override { ++reseeds; }
    float next() override {
        if (values.empty()) return valueFor(fallback++ % kSlots);
        const float r = values.front();
        values.pop_front();
        return r;
    }
    static float valueFor(int slot) { return slot == kSlots - 1 ? std::nextafter(1.0f, 0.0f) : slot / 23.0f; }
};

// Uniform values from a seeded engine; the clock is not looked at, so a failing game can be
// replayed from its seed.
struct SeededRandom : Random {
    explicit SeededRandom(std::uint32_t seed) : engine(seed) {}
    void reseedFromClock() override {}
    float next() override { return unitFloat(static_cast<std::uint32_t>(engine())); }
    std::mt19937 engine;
};

struct Harness {
    explicit Harness(Variant variant = Variant::Duplinca) : game(variant, line, ending, random) {}
    RecordingLine line;
    RecordingEnding ending;
    ScriptedRandom random;
    Game game;

    Form& form() { return game.form(); }

    // Loads, starts and deals picture (i mod 12) + 1 to slot i, so slot i pairs with slot i +- 12,
    // then unlocks the board as a received unlock word would.
    void startMyTurn() {
        game.load();
        game.clickStart();
        for (auto& back : game.form().Command2) back.Enabled = true;
        line.sent.clear();
    }
};

inline int partner(int slot) { return (slot + 12) % kSlots; }

}  // namespace game

// SPDX-License-Identifier: GPL-3.0-or-later
#include "words.h"

#include <array>

namespace playerlink {

namespace {
// One table serves the lookups in both directions and the prefix test, so a word's spelling is
// kept in a single place. Each function scans it from the top and returns an empty result or false
// when nothing matches.
constexpr std::array<std::pair<game::Word, std::string_view>, 4> kWords{{
    {game::Word::Empezado, "Empezado"},
    {game::Word::iniciado, "iniciado"},
    {game::Word::Continua, "Continua"},
    {game::Word::Perdiste, "Perdiste"},
}};
}  // namespace

std::string_view text(game::Word word) {
    for (const auto& [w, t] : kWords)
        if (w == word) return t;
    return {};
}

std::optional<game::Word> wordOf(std::string_view read) {
    for (const auto& [w, t] : kWords)
        if (t == read) return w;
    return std::nullopt;
}

// Empty bytes begin every word, so they give true; "Emp" gives true, "emp" false.
bool beginsWord(std::string_view bytes) {
    for (const auto& [w, t] : kWords)
        if (t.starts_with(bytes)) return true;
    return false;
}

}  // namespace playerlink

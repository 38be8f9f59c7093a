// SPDX-License-Identifier: GPL-3.0-or-later
#include "game/fields.h"

namespace game {

// Views into `text` are returned, not copies, so its characters must outlive them; a text of
// blanks alone gives none.
std::vector<std::string_view> fieldsOf(std::string_view text, std::string_view blanks) {
    std::vector<std::string_view> fields;
    const auto blank = [blanks](char c) { return blanks.find(c) != std::string_view::npos; };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        // Blanks at the end leave start == i, which adds no field.
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

}  // namespace game

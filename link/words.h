// SPDX-License-Identifier: GPL-3.0-or-later
// The four words the machines speak, and their text on the line: 8 ASCII letters, nothing added.
#pragma once

#include <optional>
#include <string_view>

#include "game/ports.h"

// Not `link`: <unistd.h> declares ::link(), and Qt and GoogleTest headers bring it in.
namespace playerlink {

std::string_view text(game::Word word);

// The word that a read is, exactly: same length, same letters, same case.
std::optional<game::Word> wordOf(std::string_view read);

// True when the bytes are the beginning of some word, the whole word included.
bool beginsWord(std::string_view bytes);

}  // namespace playerlink

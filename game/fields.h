// SPDX-License-Identifier: GPL-3.0-or-later
// A text's fields: the runs of it between blanks, as the line's system files and the launcher's
// pasted invitations are read. Standard C++ only, where every room can reach it.
#pragma once

#include <string_view>
#include <vector>

namespace game {

inline constexpr std::string_view kBlanks = " \t\n\r\f\v";

// The fields of `text`, in order, without the blanks (any of `blanks`) around them.
std::vector<std::string_view> fieldsOf(std::string_view text, std::string_view blanks = kBlanks);

}  // namespace game

// SPDX-License-Identifier: GPL-3.0-or-later
// A game's code, drawn for each game, and the invitation a waiting player pastes in a chat: the
// ways in and the line to type, read back from whatever text it arrives in. Standard C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace network::launcher {

// Six digits from the system's random source.
std::string drawCode();

// Only this much of a pasted text is read.
inline constexpr std::size_t kLongestInvitation = 4096;

// What to paste in a chat: a line to type for each way in ("203.0.113.7:5600",
// "[2001:db8::7]:5600"), the first the one to try first, and the code when there is one.
std::string invitationText(const std::vector<std::string>& targets, std::string_view code);

struct Invitation {
    std::string host;  // without brackets
    std::uint16_t port = 0;
    std::string code;  // empty when the text gives none
    bool operator==(const Invitation&) const = default;
};

// The first "--join HOST[:PORT]" in the text and its "--code CÓDIGO", as the command line
// reads them (an equals sign or a space before the value), the port `port` when the text names
// none; anything else in the text is ignored. None when the text holds no such line.
std::optional<Invitation> readInvitation(std::string_view text, std::uint16_t port);

}  // namespace network::launcher

// SPDX-License-Identifier: GPL-3.0-or-later
// The invitation a waiting player pastes in a chat: the ways in, the line to type and the
// game's code, read back from whatever text it arrives in. Standard C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/ice/offer.h"

namespace network::launcher {

// Only this much of a pasted text is read.
inline constexpr std::size_t kLongestInvitation = 4096;

// What to paste in a chat: a line to type for each way in ("203.0.113.7:5600",
// "[2001:db8::7]:5600"), the first the one to try first, the code when there is one, as the
// player reads it ("K7QM-X4RP"), and the waiting side's ICE word when there is one, each line
// whole, as a player types one.
std::string invitationText(const std::vector<std::string>& targets, std::string_view code, std::string_view ice = {});
// One of its lines to type: "duplinca-red --join TARGET", with the code and the word when given.
std::string joinLine(std::string_view target, std::string_view code, std::string_view ice);

struct Invitation {
    std::string host;  // without brackets
    std::uint16_t port = 0;
    std::string code;  // in its plain form (peer::readGameCode); empty when the text gives none
    std::string ice = {};  // the waiting side's ICE word, read well; empty when the text gives none, or a bad one
    ice::Refusal iceRefused = ice::Refusal::None;  // why the word given was not taken
    bool operator==(const Invitation&) const = default;
};

// The first "--join HOST[:PORT]" in the text, its "--code CÓDIGO" and its "--ice PALABRA", as
// the command line reads them (an equals sign or a space before the value), the port `port`
// when the text names none; anything else in the text is ignored. None when the text holds no
// such line.
std::optional<Invitation> readInvitation(std::string_view text, std::uint16_t port);

}  // namespace network::launcher

// SPDX-License-Identifier: GPL-3.0-or-later
// The STUN and TURN servers a player names, as the command line gives them, and the public STUN
// servers asked when he names none. Standard C++ only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "network/ice/engine.h"

namespace network::ice {

inline constexpr std::uint16_t kStunPort = 3478;

// Asked, one after the other, when the player names no STUN server and the game waits or joins
// on every address: public servers that answer anyone.
std::vector<Server> defaultStunServers();

// "HOST", "HOST:PORT", "[IPV6]:PORT" or an IPv6 address alone, the port kStunPort when none is
// given; none when it is no such thing (blank, a control character, a port that is not one).
std::optional<Server> readServer(std::string_view text);

// "USER@HOST[:PORT]" for a TURN relay, with the password given apart (never on the command
// line, where every user of the machine reads it).
std::optional<Relay> readRelay(std::string_view text, std::string password);

}  // namespace network::ice

// SPDX-License-Identifier: GPL-3.0-or-later
// The command line of the network launcher beyond --help and --version: what to play, and whether to wait for a peer or
// join one. Standard C++ only, so that its tests need no Qt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/form.h"

namespace network {

inline constexpr std::uint16_t kDefaultPort = 5600;

enum class Mode { Dialog, Create, Join };

struct Options {
    Mode mode = Mode::Dialog;
    game::Variant variant = game::Variant::Duplinca;
    std::string address;  // Create: listen on this address only; empty: on every address
    std::string host;     // Join: a name or an address, without brackets
    std::uint16_t port = kDefaultPort;
};

struct Parsed {
    std::optional<Options> options;  // empty when the line is wrong
    std::string error;               // then why, in Spanish
};

// The arguments after the program's name (--help and --version are answered before).
Parsed parse(const std::vector<std::string>& args);

// HOST, HOST:PORT, an IPv6 address alone, or [IPV6]:PORT. The port keeps its value when the
// text names none. False when the text is no such thing.
bool splitHostPort(std::string_view text, std::string& host, std::uint16_t& port);

// A port number from 1 to 65535, in decimal digits only.
std::optional<std::uint16_t> portNumber(std::string_view text);

}  // namespace network

// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/ice/servers.h"

#include <algorithm>
#include <charconv>

namespace network::ice {
namespace {

// Checks the characters and the length only; whether the name exists is not asked. Colons are
// allowed for IPv6 addresses, while blanks, "@" and "/" are not.
bool plainName(std::string_view host) {
    return !host.empty() && host.size() <= 253 && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':' || c == '_';
    });
}

std::optional<std::uint16_t> port(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The first digit may not be 0, which rules out port 0 as well as "080". A sign or anything
    // after the digits fails too.
    if (text.empty() || text[0] == '0' || error != std::errc() || end != text.data() + text.size() || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

}  // namespace

std::vector<Server> defaultStunServers() { return {{"stun.cloudflare.com", 3478}, {"stun.l.google.com", 19302}}; }

std::optional<Server> readServer(std::string_view text) {
    Server server{std::string(), kStunPort};
    std::string_view host = text;
    if (text.starts_with('[')) {  // [IPV6] or [IPV6]:PORT
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        // For "[2001:db8::7]:3479" the bracket closes at 12, so the host is the 11 characters from
        // 1 and the rest is ":3479".
        host = text.substr(1, close - 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            const auto p = rest.starts_with(':') ? port(rest.substr(1)) : std::nullopt;
            if (!p) return std::nullopt;
            server.port = *p;
        }
    } else if (std::count(text.begin(), text.end(), ':') == 1) {  // HOST:PORT; more colons: IPv6 alone
        const std::size_t colon = text.find(':');
        const auto p = port(text.substr(colon + 1));
        if (!p) return std::nullopt;
        host = text.substr(0, colon);
        server.port = *p;
    }
    // One check for all three forms, which also refuses the empty host of "[]" or ":3479".
    if (!plainName(host)) return std::nullopt;
    server.host = std::string(host);
    return server;
}

std::optional<Relay> readRelay(std::string_view text, std::string password) {
    // The last "@" parts user from server, since a user name may hold one and a host may not:
    // "ana@home@relay" gives the user "ana@home".
    const std::size_t at = text.rfind('@');
    if (at == std::string_view::npos || at == 0 || password.empty()) return std::nullopt;
    const std::string_view user = text.substr(0, at);
    // Without the cast, bytes from 0x80 up could be negative where char is signed, and accented
    // letters would count as control characters.
    if (std::any_of(user.begin(), user.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        return std::nullopt;
    const auto server = readServer(text.substr(at + 1));
    if (!server) return std::nullopt;
    return Relay{*server, std::string(user), std::move(password)};
}

}  // namespace network::ice

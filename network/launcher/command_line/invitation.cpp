// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/launcher/command_line/invitation.h"

#include "game/fields.h"
#include "network/launcher/command_line/options.h"
#include "network/peer/game_code.h"

namespace network::launcher {

namespace {

// A sentence's end after the value, as a chat may leave it, is not part of the value.
std::string_view withoutPunctuation(std::string_view value) {
    while (!value.empty() && std::string_view(".,;\"')").find(value.back()) != std::string_view::npos)
        value.remove_suffix(1);
    return value;
}

// The value of the first `name` among `found`: after an equals sign, or the next word.
std::optional<std::string_view> valueOf(const std::vector<std::string_view>& found, std::string_view name) {
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i] == name && i + 1 < found.size()) return withoutPunctuation(found[i + 1]);
        if (found[i].starts_with(name) && found[i].substr(name.size()).starts_with('='))
            return withoutPunctuation(found[i].substr(name.size() + 1));
    }
    return std::nullopt;
}

}  // namespace

std::string invitationText(const std::vector<std::string>& targets, std::string_view code, std::string_view ice) {
    std::string text = "Juega conmigo a Duplinca en red.";
    if (!code.empty()) text += " Código de la partida: " + peer::shownCode(code) + ".";
    text += "\n";
    for (std::size_t i = 0; i < targets.size(); ++i)
        text += std::string(i == 0 ? "Escribe: " : "O bien: ") + joinLine(targets[i], code, ice) + "\n";
    return text + "(o pega esta invitación entera en «Unirse a una partida» de duplinca-red)\n";
}

std::string joinLine(std::string_view target, std::string_view code, std::string_view ice) {
    std::string line = "duplinca-red --join " + std::string(target);
    if (!code.empty()) line += " --code " + peer::shownCode(code);
    if (!ice.empty()) line += " --ice " + std::string(ice);
    return line;
}

std::optional<Invitation> readInvitation(std::string_view text, std::uint16_t port) {
    const std::vector<std::string_view> found = game::fieldsOf(text.substr(0, kLongestInvitation));
    const auto target = valueOf(found, "--join");
    if (!target) return std::nullopt;
    Invitation invitation;
    invitation.port = port;
    if (splitHostPort(*target, invitation.host, invitation.port) != Target::Read || invitation.port == 0)
        return std::nullopt;
    if (const auto typed = valueOf(found, "--code"))
        invitation.code = peer::readGameCode(*typed).value_or(std::string());
    // The word comes from the other player's chat: read as strictly as the command line reads it.
    if (const auto word = valueOf(found, "--ice")) {
        const ice::ReadOffer read = ice::readOffer(*word, ice::Side::Waiting);
        if (read.offer) invitation.ice = std::string(*word);
        invitation.iceRefused = read.refusal;
    }
    return invitation;
}

}  // namespace network::launcher

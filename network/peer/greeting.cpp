// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/greeting.h"

#include <algorithm>
#include <array>

#include "network/peer/game_code.h"

namespace network::peer {
namespace {

constexpr std::string_view kOpening = "duplinca-red/1 ";
constexpr std::string_view kCodeField = "code=";
// The greeting's revision since joiners wait for the greeting as long as the connection lives.
constexpr std::string_view kRevision = "rev=2";
constexpr std::array<std::string_view, 6> kAnswers{"acepta\n", "rechaza\n", "cancela\n",
                                                   "codigo\n", "lleno\n",   "jugando\n"};
// The cable's words, as a launcher playing raw sends them first (see link/words.h).
constexpr std::array<std::string_view, 4> kCableWords{"Empezado", "iniciado", "Continua", "Perdiste"};

bool fieldChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
           c == '_' || c == '-';
}

bool goodField(std::string_view field) {
    return !field.empty() && field.size() <= kLongestField && std::all_of(field.begin(), field.end(), fieldChar);
}

// The bytes up to the first newline, if it comes within a line's length: a line of printable
// ASCII only, still able to become one of ours while `couldBegin` says so, and a line once
// `whole` takes it with its newline. Anything else is not ours, and nothing of it is taken.
template <typename CouldBegin, typename Whole>
Hearing hear(std::string_view bytes, CouldBegin couldBegin, Whole whole) {
    const std::string_view head = bytes.substr(0, kLongestLine);
    const std::size_t newline = head.find('\n');
    const std::string_view text = head.substr(0, newline);
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= ' ' && c <= '~'; }) || !couldBegin(text))
        return {Heard::Foreign, 0};
    if (newline != std::string_view::npos)
        return whole(head.substr(0, newline + 1)) ? Hearing{Heard::Line, newline + 1} : Hearing{Heard::Foreign, 0};
    return head.size() < kLongestLine ? Hearing{Heard::Partial, 0} : Hearing{Heard::Foreign, 0};
}

// True when `text` and `line` agree as far as the shorter goes.
bool agree(std::string_view text, std::string_view line) {
    const std::size_t n = std::min(text.size(), line.size());
    return text.substr(0, n) == line.substr(0, n);
}

std::string_view withoutNewline(std::string_view line) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::string greetingLine(const Greeting& greeting) {
    if (!goodField(greeting.version) || !goodField(greeting.build)) return {};
    if (!greeting.code.empty() && !isGreetedCode(greeting.code)) return {};
    std::string line = std::string(kOpening) + greeting.version + ' ' + greeting.build;
    if (!greeting.older) line += ' ' + std::string(kRevision);
    if (!greeting.code.empty()) line += ' ' + std::string(kCodeField) + greeting.code;
    if (line.size() >= kLongestLine) return {};
    return line + '\n';
}

std::optional<Greeting> parseGreeting(std::string_view line) {
    line = withoutNewline(line);
    if (line.size() >= kLongestLine || !line.starts_with(kOpening)) return std::nullopt;
    line.remove_prefix(kOpening.size());
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const std::string_view version = line.substr(0, space);
    std::string_view rest = line.substr(space + 1);
    const std::string_view build = rest.substr(0, rest.find(' '));
    if (!goodField(version) || !goodField(build)) return std::nullopt;
    Greeting greeting{std::string(version), std::string(build), {}, true};
    // Of the fields after the build, only the revision and the code are ours to read; a later
    // version may add others.
    while (rest.find(' ') != std::string_view::npos) {
        rest.remove_prefix(rest.find(' ') + 1);
        const std::string_view field = rest.substr(0, rest.find(' '));
        if (field == kRevision) greeting.older = false;
        if (!field.starts_with(kCodeField)) continue;
        const std::string_view code = field.substr(kCodeField.size());
        if (!isGreetedCode(code) || !greeting.code.empty()) return std::nullopt;
        greeting.code = code;
    }
    return greeting;
}

std::string_view answerLine(Answer answer) { return kAnswers[static_cast<std::size_t>(answer)]; }

std::optional<Answer> parseAnswer(std::string_view line) {
    const auto found = std::find(kAnswers.begin(), kAnswers.end(), line);
    if (found == kAnswers.end()) return std::nullopt;
    return static_cast<Answer>(found - kAnswers.begin());
}

Hearing hearGreeting(std::string_view bytes) {
    return hear(
        bytes, [](std::string_view text) { return agree(text, kOpening); },
        [](std::string_view line) { return parseGreeting(line).has_value(); });
}

Hearing hearAnswer(std::string_view bytes) {
    return hear(
        bytes,
        [](std::string_view text) {
            return std::any_of(kAnswers.begin(), kAnswers.end(), [text](std::string_view a) { return agree(text, a); });
        },
        [](std::string_view line) { return parseAnswer(line).has_value(); });
}

Hearing hearOpening(std::string_view bytes) {
    const Hearing greeting = hearGreeting(bytes);
    return greeting.heard == Heard::Foreign ? hearAnswer(bytes) : greeting;
}

bool beginsWithCable(std::string_view bytes) {
    return std::any_of(kCableWords.begin(), kCableWords.end(), [bytes](std::string_view w) { return bytes.starts_with(w); });
}

}  // namespace network::peer

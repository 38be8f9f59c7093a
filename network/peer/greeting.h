// SPDX-License-Identifier: GPL-3.0-or-later
// What two network launchers say to each other before the cable: the greeting that names the
// program, its version and its build, and the waiting side's answer. Standard C++ only, so that
// its tests need no Qt; the lines are read off the connection in connection.cpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace network::peer {

// The longest line either side says, its newline included: more without a newline is no
// greeting, and nothing of a peer is held longer than that.
inline constexpr std::size_t kLongestLine = 64;
// The longest version or build a greeting carries.
inline constexpr std::size_t kLongestField = 16;

struct Greeting {
    std::string version;  // the program's own: "1.00"
    std::string build;    // what it plays: "Duplinca" or "Zelpo"
    std::string code = {};  // a joiner's: the game's code it was given (isGreetedCode); empty when none
    // Said without " rev=2": a launcher of before, whose joiner took a waiting game for a bridge
    // when its greeting was slow to come.
    bool older = false;
    bool operator==(const Greeting&) const = default;
};

// "duplinca-red/1 1.00 Duplinca rev=2\n": the program, the greeting's own version, then the
// fields, and " code=K7QMX4RP" (or an older game's six digits) before the newline when it gives
// a code; empty when a field is empty, too long, or not of letters, digits and ".+_-", the code
// is not one in its plain form, or the whole is longer than a line.
std::string greetingLine(const Greeting& greeting);
// A line of our greeting, its newline included or not; later versions may add fields after a
// space, "code=" among them. A code field that holds no code makes it no greeting of ours.
std::optional<Greeting> parseGreeting(std::string_view line);

// The waiting side's word on a greeted peer, once its player has decided; WrongCode when the
// game asks for a code and the peer gave another or none. Full and Playing are said with the
// greeting, before the peer greets: every slot is taken now (try again soon), or the game has
// begun with another player.
enum class Answer { Accept, Reject, Cancel, WrongCode, Full, Playing };
std::string_view answerLine(Answer answer);
std::optional<Answer> parseAnswer(std::string_view line);

// What the first bytes waiting on a connection are, looked at before any is taken: still the
// beginning of the line expected, a whole line that reads as one (its length with the newline),
// or something else.
enum class Heard { Partial, Line, Foreign };
struct Hearing {
    Heard heard = Heard::Partial;
    std::size_t length = 0;
    bool operator==(const Hearing&) const = default;
};
Hearing hearGreeting(std::string_view bytes);
Hearing hearAnswer(std::string_view bytes);
// What a joiner hears first: the waiting side's greeting, or an answer said in its place.
Hearing hearOpening(std::string_view bytes);

// True when the bytes begin with one of the cable's words: a launcher that plays without a
// greeting, an older one that took this game for a bridge, or one joined with --raw.
bool beginsWithCable(std::string_view bytes);

}  // namespace network::peer

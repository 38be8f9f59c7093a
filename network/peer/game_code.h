// SPDX-License-Identifier: GPL-3.0-or-later
// A game's code: what a joiner gives to a game that the internet may reach. Eight symbols from
// an alphabet without look-alikes, shown in two groups ("K7QM-X4RP"), read back whatever the
// case and with or without separators. Standard C++ only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace network::peer {

// No 0/O, 1/I/L, 2/Z, 5/S, 8/B, U (beside V): nothing two people read or hear as one another.
inline constexpr std::string_view kCodeAlphabet = "ACDEFGHJKMNPQRTVWXY34679";
inline constexpr std::size_t kCodeSymbols = 8;
// The codes of older launchers, six digits: a joiner still gives them to such a game, but a
// waiting game never asks for one (a million codes fall to a patient scanner).
inline constexpr std::size_t kOldCodeDigits = 6;

// A fresh code from the system's random source (getrandom), in its plain form: "K7QMX4RP".
std::string drawGameCode();
// A word from the same source: the secret a waiting game keys its tables with.
std::uint64_t drawSecret();

// A code as the player typed or pasted it: the plain form of a code ("k7qm-x4rp", "K7QM X4RP"
// and "K7QMX4RP" read as "K7QMX4RP"), or six digits as they are; none when it is neither.
std::optional<std::string> readGameCode(std::string_view typed);

// True for a code in its plain form: eight symbols of the alphabet. Only these are asked for.
bool isStrongCode(std::string_view code);
// True for what a greeting may carry as its code: a code in its plain form, or six digits.
bool isGreetedCode(std::string_view code);

// A plain code as the player reads it: "K7QM-X4RP"; six digits as they are.
std::string shownCode(std::string_view code);

// True when both are the same code; takes as long whatever the symbol that differs.
bool sameCode(std::string_view given, std::string_view wanted);

}  // namespace network::peer

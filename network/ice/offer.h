// SPDX-License-Identifier: GPL-3.0-or-later
// What one launcher tells the other, through the players' chat, for ICE to find a path between
// them: its credentials and its candidates (the addresses and ports it may be reached at), as
// one word that a chat, a terminal and a shell leave as it is. The waiting side's goes in the
// invitation, the joiner's comes back as the answer. A word read comes from a stranger: it is
// read strictly, bounded in size, numeric addresses only (nothing is looked up for it), and
// refused whole when any part of it is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace network::ice {

// The word's longest form: eight candidates of the longest kind and the longest credentials.
inline constexpr std::size_t kLongestOffer = 1024;
inline constexpr std::size_t kMostCandidates = 8;
// Every word starts so: the version of its form, which a later launcher may change.
inline constexpr std::string_view kOfferTag = "ice1";

enum class Side { Waiting, Joining };
enum class Kind { Host, ServerReflexive, PeerReflexive, Relayed };

struct Candidate {
    Kind kind = Kind::Host;
    std::string foundation;  // letters, digits, + and /
    std::uint32_t priority = 0;
    std::string address;     // numeric IPv4 or IPv6, without brackets
    std::uint16_t port = 0;
    bool operator==(const Candidate&) const = default;
};

struct Offer {
    Side side = Side::Waiting;
    std::string ufrag, password;
    std::vector<Candidate> candidates;
    bool operator==(const Offer&) const = default;
};

// "ice1,w,UFRAG,PASSWORD,h-FOUNDATION-PRIORITY-ADDRESS-PORT,s-…": commas between the parts, a
// dash within a candidate (an IPv6 address has colons only). The candidates beyond
// kMostCandidates are left out.
std::string offerText(const Offer& offer);

enum class Refusal { None, Missing, TooLong, BadTag, BadSide, OtherSide, BadCredentials, BadCandidate, NoCandidate, TooMany };

struct ReadOffer {
    std::optional<Offer> offer;
    Refusal refusal = Refusal::None;  // why not, when there is none
};

// The first word in `text` that starts with "ice", a version and a comma, read whole, which
// must come from the `from` side (OtherSide: a player pasted his own); words are separated by
// blanks, and a chat's sentence end after it ("…,5600.") is not part of it. Only the first
// kLongestOffer * 4 bytes of the text are looked at.
ReadOffer readOffer(std::string_view text, Side from);

// A numeric unicast address another machine may send to, in its canonical form: no name, no
// scope, neither unspecified nor multicast nor broadcast; none for anything else.
std::optional<std::string> unicastAddress(std::string_view text);

// Why a word from the `from` side was refused, in Spanish, for the player who pasted it.
std::string refusalText(Refusal refusal, Side from);

}  // namespace network::ice

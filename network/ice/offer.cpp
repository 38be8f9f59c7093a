// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/ice/offer.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace network::ice {
namespace {

// Both directions use this one table: offerText looks up the letter of a kind, readCandidate the
// kind of a letter. A Kind needs its entry here, since offerText uses the entry it finds without
// asking whether there was one.
constexpr std::array<std::pair<Kind, char>, 4> kKindLetters{
    {{Kind::Host, 'h'}, {Kind::ServerReflexive, 's'}, {Kind::PeerReflexive, 'p'}, {Kind::Relayed, 'r'}}};

// A fixed list, so the answer depends on no locale and a byte of a UTF-8 letter is never taken for
// a blank.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// ICE's own characters for credentials and foundations.
bool iceChars(std::string_view text, std::size_t shortest, std::size_t longest) {
    if (text.size() < shortest || text.size() > longest) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    });
}

// Empty parts are kept: "a,,b" gives three and an empty text gives one, so the first part can be
// read unasked and a doubled or trailing separator shows as a bad part. The views point into the
// caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // One step past the end, so that the last part, which no separator closes, is pushed too.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != separator) continue;
        parts.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

template <typename Number>
std::optional<Number> decimal(std::string_view text, Number least) {
    // Ten digits are enough for 4294967295; from_chars refuses what overflows beyond it, such as
    // 4294967296. With no leading zeros, a number has one spelling only.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> unicastAddress(std::string_view text) {
    // inet_pton reads up to a NUL: what a stranger put after one would pass unread.
    if (text.empty() || text.size() > INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    // inet_pton wants a terminated string, which a view does not promise.
    const std::string copy(text);
    char canonical[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, copy.c_str(), &v4) == 1) {
        const std::uint32_t host = ntohl(v4.s_addr);
        if (host == 0 || host == 0xffffffffU || (host >> 28) == 0xe) return std::nullopt;
        ::inet_ntop(AF_INET, &v4, canonical, sizeof canonical);
    } else if (::inet_pton(AF_INET6, copy.c_str(), &v6) == 1) {
        // A link-local address means nothing without its interface, and the text has no place for
        // one.
        if (IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_MULTICAST(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6)) return std::nullopt;
        ::inet_ntop(AF_INET6, &v6, canonical, sizeof canonical);
    } else {
        return std::nullopt;
    }
    // Written back from the binary form, so two spellings of one address compare equal:
    // "2001:DB8:0:0:0:0:0:7" becomes "2001:db8::7".
    return std::string(canonical);
}

namespace {

std::optional<Candidate> readCandidate(std::string_view text) {
    const std::vector<std::string_view> fields = split(text, '-');
    if (fields.size() != 5 || fields[0].size() != 1) return std::nullopt;
    const auto letter = std::find_if(kKindLetters.begin(), kKindLetters.end(),
                                     [&](const auto& entry) { return entry.second == fields[0][0]; });
    const auto priority = decimal<std::uint32_t>(fields[2], 1);
    const auto address = unicastAddress(fields[3]);
    const auto port = decimal<std::uint32_t>(fields[4], 1);
    if (letter == kKindLetters.end() || !iceChars(fields[1], 1, 32) || !priority || !address || !port || *port > 65535)
        return std::nullopt;
    return Candidate{letter->first, std::string(fields[1]), *priority, *address, static_cast<std::uint16_t>(*port)};
}

// Whether a word is one of ours, of any version: "ice", digits, a comma.
bool tagged(std::string_view word) {
    if (!word.starts_with("ice")) return false;
    std::size_t i = 3;
    while (i < word.size() && word[i] >= '0' && word[i] <= '9') ++i;
    // At least one digit and then the comma: "ice2,w" passes and "ice,w" does not. Other versions
    // pass here so that readOffer can answer BadTag instead of Missing.
    return i > 3 && i < word.size() && word[i] == ',';
}

// The first such word, up to the next blank, a sentence's end taken off.
std::optional<std::string_view> offerWord(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        std::string_view word = text.substr(start, i - start);
        // Quotes a chat or a player puts around it are no part of it.
        for (const std::string_view mark : {"\"", "'", "(", "«"})
            if (word.starts_with(mark)) word.remove_prefix(mark.size());
        // An ordinary word, or the empty one after trailing blanks, only moves the search on.
        if (!tagged(word)) continue;
        // This mark takes more than one byte in UTF-8, so it comes off whole; the loop below
        // compares single bytes.
        if (word.ends_with("»")) word.remove_suffix(std::string_view("»").size());
        // Nothing of a whole offer is lost, as it ends in the digits of a port.
        while (!word.empty() && std::string_view(".;\"')").find(word.back()) != std::string_view::npos)
            word.remove_suffix(1);
        return word;
    }
    return std::nullopt;
}

ReadOffer refused(Refusal why) { return {std::nullopt, why}; }

}  // namespace

std::string offerText(const Offer& offer) {
    std::string text = std::string(kOfferTag) + (offer.side == Side::Waiting ? ",w," : ",j,");
    text += offer.ufrag + "," + offer.password;
    // readOffer refuses a word with more than kMostCandidates, so one candidate too many would
    // cost the whole offer. The first ones in the list are those kept.
    const std::size_t count = std::min(offer.candidates.size(), kMostCandidates);
    for (std::size_t i = 0; i < count; ++i) {
        const Candidate& c = offer.candidates[i];
        const auto letter = std::find_if(kKindLetters.begin(), kKindLetters.end(),
                                         [&](const auto& entry) { return entry.first == c.kind; });
        text += "," + std::string(1, letter->second) + "-" + c.foundation + "-" + std::to_string(c.priority) + "-" +
                c.address + "-" + std::to_string(c.port);
    }
    return text;
}

// The checks go from the outside in, and the first to fail names the refusal. The offer is
// returned only once all its candidates have been read.
ReadOffer readOffer(std::string_view text, Side from) {
    const auto word = offerWord(text.substr(0, kLongestOffer * 4));
    if (!word) return refused(Refusal::Missing);
    // Looked at before the split, so an overlong word is never taken apart.
    if (word->size() > kLongestOffer) return refused(Refusal::TooLong);
    const std::vector<std::string_view> parts = split(*word, ',');
    // Before all other parts, because another version may arrange them differently.
    if (parts[0] != kOfferTag) return refused(Refusal::BadTag);
    if (parts.size() < 2 || (parts[1] != "w" && parts[1] != "j")) return refused(Refusal::BadSide);
    // RFC 8445's shortest credentials; the longest that fit a word of this size.
    if (parts.size() < 4 || !iceChars(parts[2], 4, 64) || !iceChars(parts[3], 22, 128))
        return refused(Refusal::BadCredentials);
    if (parts.size() == 4) return refused(Refusal::NoCandidate);
    // The four parts before the candidates are known to be there by now, so the subtraction cannot
    // wrap; twelve parts are the most that pass.
    if (parts.size() - 4 > kMostCandidates) return refused(Refusal::TooMany);
    Offer offer{parts[1] == "w" ? Side::Waiting : Side::Joining, std::string(parts[2]), std::string(parts[3]), {}};
    // Before the candidates are read, so a player who pasted his own word is told so even if its
    // end is damaged.
    if (offer.side != from) return refused(Refusal::OtherSide);
    for (std::size_t i = 4; i < parts.size(); ++i) {
        auto candidate = readCandidate(parts[i]);
        if (!candidate) return refused(Refusal::BadCandidate);
        offer.candidates.push_back(std::move(*candidate));
    }
    return {std::move(offer), Refusal::None};
}

// `from` is the side the word was expected from, not the one it carries: Waiting speaks of an
// invitation, Joining of an answer.
std::string refusalText(Refusal refusal, Side from) {
    const std::string what = from == Side::Waiting ? "la invitación" : "la respuesta";
    switch (refusal) {
    case Refusal::None:
        return "";
    case Refusal::Missing:
        return "El texto no trae " + what + " de duplinca-red (una palabra que empieza por «ice1,»).";
    case Refusal::BadTag:
        return "Trae " + what + " de otra versión de duplinca-red, que esta no sabe leer.";
    case Refusal::OtherSide:
        return from == Side::Waiting ? "Eso es una respuesta a una invitación, no la invitación."
                                     : "Eso es tu propia invitación: pega la respuesta que te envía el otro jugador.";
    case Refusal::TooLong:
    case Refusal::TooMany:
        return "Trae " + what + " más larga que ninguna de duplinca-red: no se lee.";
    case Refusal::BadSide:
    case Refusal::BadCredentials:
    case Refusal::BadCandidate:
    case Refusal::NoCandidate:
        // These four leave the switch for the shared advice to copy the word again.
        break;
    }
    return "Trae " + what + " incompleta o dañada: pide al otro jugador que la copie entera otra vez.";
}

}  // namespace network::ice

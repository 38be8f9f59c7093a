// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer over what strangers send or paste to duplinca-red: the lines a connection says before
// the cable, the ICE word from the chat, the invitation pasted whole, a game's code and a numeric
// address. Every reader gets the same bytes; whatever one accepts must be what it says it is,
// hold nothing that moves a terminal or a label, and read again the same once written back out.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "game/fields.h"
#include "network/ice/offer.h"
#include "network/launcher/command_line/invitation.h"
#include "network/launcher/command_line/options.h"
#include "network/peer/admission/peer_address.h"
#include "network/peer/game_code.h"
#include "network/peer/greeting.h"
#include "network/peer/join_talk.h"

namespace {

using namespace network;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

// Printable ASCII without the space: what a field, a code or an address is made of.
bool plain(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c <= '~'; });
}

bool onlyOf(std::string_view text, std::string_view allowed) {
    return text.find_first_not_of(allowed) == std::string_view::npos;
}

void checkGreeting(std::string_view text) {
    if (const auto answer = peer::parseAnswer(text))
        require(peer::answerLine(*answer) == text, "an answer not as said");
    const auto greeting = peer::parseGreeting(text);
    if (!greeting) return;
    require(text.size() <= peer::kLongestLine, "a greeting longer than a line");
    for (const std::string* field : {&greeting->version, &greeting->build}) {
        require(!field->empty() && field->size() <= peer::kLongestField, "a greeting's field out of bounds");
        require(onlyOf(*field, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.+_-"),
                "a greeting's field of other characters");
    }
    require(greeting->code.empty() || peer::isGreetedCode(greeting->code), "a greeting's code that is none");
    const std::string line = peer::greetingLine(*greeting);
    require(!line.empty() && line.ends_with('\n') && line.size() <= peer::kLongestLine, "a greeting not written back");
    require(peer::parseGreeting(line) == greeting, "a greeting written back reads otherwise");
    // The cable's bytes may follow at once: the greeting is heard the same.
    const peer::Hearing heard = peer::hearGreeting(line + std::string(text));
    require(heard == peer::Hearing{peer::Heard::Line, line.size()}, "a greeting written, not heard");
}

bool readsAsGreeting(std::string_view line) { return peer::parseGreeting(line).has_value(); }
bool readsAsAnswer(std::string_view line) { return peer::parseAnswer(line).has_value(); }
bool readsAsOpening(std::string_view line) { return readsAsGreeting(line) || readsAsAnswer(line); }

// What one of the hearers makes of `bytes`, and of every beginning of them, as they arrive in
// pieces: a line is heard the same however it comes, nothing before its newline is foreign,
// and what is foreign stays so (none of it was taken).
void checkHearer(peer::Hearing (*hear)(std::string_view), bool (*reads)(std::string_view), std::string_view bytes) {
    using peer::Heard;
    const peer::Hearing all = hear(bytes);
    if (all.heard == Heard::Line) {
        const std::string_view line = bytes.substr(0, all.length);
        require(all.length >= 1 && all.length <= peer::kLongestLine, "a line heard out of bounds");
        require(line.find('\n') == line.size() - 1, "a line heard not up to its first newline");
        require(std::all_of(line.begin(), line.end() - 1, [](char c) { return c >= ' ' && c <= '~'; }),
                "a line heard with a control character");
        require(reads(line), "a line heard that reads as nothing");
    } else {
        require(all.length == 0, "a length for no line");
    }
    if (all.heard == Heard::Partial)
        require(bytes.size() < peer::kLongestLine && bytes.find('\n') == std::string_view::npos,
                "a partial that is not");
    bool foreign = false;
    for (std::size_t k = 0; k <= std::min(bytes.size(), peer::kLongestLine + 1); ++k) {
        const peer::Hearing part = hear(bytes.substr(0, k));
        if (all.heard == Heard::Line && k >= all.length) require(part == all, "a line heard otherwise in pieces");
        if (all.heard == Heard::Line && k < all.length)
            require(part.heard == Heard::Partial, "a line's beginning refused");
        if (all.heard == Heard::Partial) require(part.heard == Heard::Partial, "a beginning's beginning refused");
        if (foreign) require(part.heard == Heard::Foreign, "foreign bytes taken in once more came");
        foreign = part.heard == Heard::Foreign;
    }
}

// The joiner's talk on a connection that says `said` and then closes, connected again as it asks:
// it plays only on a greeting then an "acepta", declines only on a word said, and ends.
void checkTalk(std::string_view said, bool givesCode) {
    using Do = peer::JoinTalk::Do;
    peer::JoinTalk talk(givesCode);
    talk.begin();
    bool greeted = false;
    std::string_view bytes = said;
    for (int round = 0;; ++round) {
        require(round <= 2 * peer::kJoinAttempts, "a talk that never ends");
        const peer::Hearing heard = talk.hearing()(bytes);
        const std::string_view line = bytes.substr(0, heard.length);
        bytes.remove_prefix(heard.length);
        const peer::JoinTalk::Next next = heard.heard == peer::Heard::Line      ? talk.heard(line)
                                          : heard.heard == peer::Heard::Foreign ? talk.foreign()
                                                                                : talk.closed();
        const auto answer = peer::parseAnswer(line);
        switch (next.what) {
        case Do::Greet:
            require(!greeted && talk.greeting() && talk.greeting() == peer::parseGreeting(line),
                    "greeted back wrongly");
            greeted = true;
            continue;
        case Do::Play:
            require(greeted && answer == peer::Answer::Accept, "played unaccepted");
            return;
        case Do::Decline:
            require(answer && answer != peer::Answer::Accept, "declined on no word");
            require(greeted || answer == peer::Answer::Full || answer == peer::Answer::Playing, "declined ungreeted");
            return;
        case Do::Again:
            require(heard.heard == peer::Heard::Partial && talk.attempt() < peer::kJoinAttempts,
                    "again once too often");
            talk.begin();
            greeted = false;
            bytes = said;  // the next connection says the same
            continue;
        case Do::Listen:
            continue;
        case Do::NotOurs:
        case Do::Closed:
            return;
        }
    }
}

// A word read well from `from`: within the bounds it is read by, and written back, the same.
void checkOffer(std::string_view text, ice::Side from) {
    const ice::Side other = from == ice::Side::Waiting ? ice::Side::Joining : ice::Side::Waiting;
    const ice::ReadOffer read = ice::readOffer(text, from);
    require(read.offer.has_value() == (read.refusal == ice::Refusal::None), "a refusal and an offer");
    require(read.offer || !ice::refusalText(read.refusal, from).empty(), "a refusal without a reason");
    if (!read.offer) return;
    const ice::Offer& offer = *read.offer;
    require(offer.side == from, "a word of the other side");
    require(offer.ufrag.size() >= 4 && offer.ufrag.size() <= 64 && plain(offer.ufrag), "a ufrag out of bounds");
    require(offer.password.size() >= 22 && offer.password.size() <= 128 && plain(offer.password),
            "a password out of bounds");
    require(!offer.candidates.empty() && offer.candidates.size() <= ice::kMostCandidates, "candidates out of bounds");
    for (const ice::Candidate& c : offer.candidates) {
        require(!c.foundation.empty() && c.foundation.size() <= 32 && plain(c.foundation),
                "a foundation out of bounds");
        require(c.priority >= 1 && c.port >= 1, "a priority or a port of zero");
        require(onlyOf(c.address, "0123456789abcdef:.") && ice::unicastAddress(c.address) == c.address,
                "a candidate's address not in its one form");
    }
    const std::string word = ice::offerText(offer);
    require(word.size() <= ice::kLongestOffer && plain(word), "a word written back out of bounds");
    // As a chat carries it: in a sentence, which it ends.
    require(ice::readOffer("Toma: " + word + ".\n", from).offer == offer, "a word written back reads otherwise");
    require(ice::readOffer(text, other).refusal == ice::Refusal::OtherSide, "a word read from both sides");
}

// Whatever a pasted invitation gives is shown in the dialog's fields and tried: a computer, a
// port, a code and a word, each read well, and read again the same from the invitation written.
void checkInvitation(std::string_view text) {
    const auto invitation = launcher::readInvitation(text, launcher::kDefaultPort);
    if (!invitation) return;
    const std::string& host = invitation->host;
    require(!host.empty() && launcher::printable(host) == host && host.find_first_of(" \t\n[]") == std::string::npos,
            "an invitation's computer that moves a terminal");
    require(invitation->port != 0, "an invitation's port of zero");
    require(invitation->code.empty() || peer::isGreetedCode(invitation->code), "an invitation's code that is none");
    if (!invitation->ice.empty()) {
        require(invitation->iceRefused == ice::Refusal::None, "a word taken and refused");
        require(launcher::printable(invitation->ice) == invitation->ice &&
                    invitation->ice.find_first_of(game::kBlanks) == std::string::npos,
                "an invitation's word that moves a terminal");
        require(ice::readOffer(invitation->ice, ice::Side::Waiting).offer.has_value(), "an invitation's word unread");
    }
    // A computer as the waiting side names one: an address or a name, not an option's look.
    if (host.front() == '-' || !onlyOf(host, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:-"))
        return;
    const std::string target = launcher::bracketed(host) + ":" + std::to_string(invitation->port);
    const std::string written = launcher::invitationText({target}, invitation->code, invitation->ice);
    launcher::Invitation expected = *invitation;
    expected.iceRefused = ice::Refusal::None;  // a word refused is not written
    require(launcher::readInvitation(written, 1) == expected, "an invitation written back reads otherwise");
}

void checkCode(std::string_view typed) {
    const auto code = peer::readGameCode(typed);
    if (!code) return;
    require(peer::isGreetedCode(*code), "a code read that is none");
    require(peer::readGameCode(peer::shownCode(*code)) == code && peer::readGameCode(*code) == code,
            "a code shown reads otherwise");
}

void checkAddress(std::string_view text) {
    if (const auto address = ice::unicastAddress(text)) {
        require(onlyOf(text, "0123456789abcdefABCDEF:.") && !address->empty(), "an address read from other characters");
        require(ice::unicastAddress(*address) == address, "an address not in its one form");
    }
    if (const auto address = peer::PeerAddress::parse(text)) {
        require(onlyOf(text, "0123456789abcdefABCDEF:."), "a peer's address read from other characters");
        require(peer::PeerAddress::parse(address->text()) == address, "a peer's address shown reads otherwise");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkGreeting(text);
    checkHearer(peer::hearGreeting, readsAsGreeting, text);
    checkHearer(peer::hearAnswer, readsAsAnswer, text);
    checkHearer(peer::hearOpening, readsAsOpening, text);
    checkTalk(text, false);
    checkTalk(text, true);
    checkOffer(text, ice::Side::Waiting);
    checkOffer(text, ice::Side::Joining);
    checkInvitation(text);
    checkCode(text);
    checkAddress(text);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The joining side's talk before the cable, one thing heard at a time: the waiting launcher's
// greeting, then its player's answer. It never takes a silence for a bridge: raw play is the
// player's choice. Standard C++, so that its tests need no Qt; joiner.cpp speaks it on a socket.
#pragma once

#include <optional>
#include <string_view>

#include "network/peer/greeting.h"

namespace network::peer {

// The other player's word, or his launcher's, against playing.
enum class Declined { NotAccepted, Cancelled, CodeRefused, CodeWanted, Full, Playing };

// How many times a joiner connects while the waiting side closes without a word: a waiting
// side that ran out of time for our greeting on a lossy link, or could not greet at all, most
// likely lets the next connection in.
inline constexpr int kJoinAttempts = 3;

class JoinTalk {
public:
    enum class Phase { Greeting, Answer, Over };
    // What the joiner does next: listen on, greet back, play, say why not, or connect again.
    enum class Do { Listen, Greet, Play, Decline, NotOurs, Again, Closed };
    struct Next {
        Do what;
        Declined why = Declined::Cancelled;  // for Decline
        bool operator==(const Next&) const = default;
    };

    // `givesCode`: the joiner's greeting carries a code, so a "codigo" means another one.
    explicit JoinTalk(bool givesCode = false) : m_givesCode(givesCode) {}

    // A connection is made (again): the talk begins, and counts as one more attempt.
    void begin();
    // The first attempt's count again, for a new join.
    void reset();
    // A whole line, as hearing() took it off the connection.
    Next heard(std::string_view line);
    // Bytes that are no line of ours.
    Next foreign();
    // The connection ended (or the waiting side closed it) before any answer.
    Next closed();

    // How the next line is heard: a greeting (or an answer said in its place), then an answer.
    using Hear = Hearing (*)(std::string_view);
    Hear hearing() const;
    Phase phase() const { return m_phase; }
    int attempt() const { return m_attempts; }
    // The waiting launcher's greeting, once heard.
    const std::optional<Greeting>& greeting() const { return m_greeting; }

private:
    Next over(Do what, Declined why = Declined::Cancelled);
    Next answered(Answer answer);

    bool m_givesCode;
    Phase m_phase = Phase::Over;
    int m_attempts = 0;
    std::optional<Greeting> m_greeting;
};

}  // namespace network::peer

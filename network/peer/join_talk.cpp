// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/join_talk.h"

namespace network::peer {

// Decides the joiner's next step from one event at a time, touching no socket. A parsed greeting
// moves the talk to the answer phase; an answer, foreign bytes or a closed connection ends it
// through over(). The attempt count outlives begin(), so a redial must keep the same object.
void JoinTalk::begin() {
    ++m_attempts;
    m_phase = Phase::Greeting;
    m_greeting.reset();
}

void JoinTalk::reset() {
    m_attempts = 0;
    m_phase = Phase::Over;
    m_greeting.reset();
}

JoinTalk::Hear JoinTalk::hearing() const {
    return m_phase == Phase::Greeting ? hearOpening : hearAnswer;
}

JoinTalk::Next JoinTalk::heard(std::string_view line) {
    if (m_phase == Phase::Greeting) {
        if ((m_greeting = parseGreeting(line))) {
            m_phase = Phase::Answer;
            return {Do::Greet};
        }
        // Busy or playing already: said in place of a greeting, before we greet.
        const std::optional<Answer> said = parseAnswer(line);
        // An "acepta" heard before the greeting is therefore NotOurs, although hearOpening lets
        // its line through.
        if (said == Answer::Full || said == Answer::Playing) return answered(*said);
        return over(Do::NotOurs);
    }
    if (m_phase == Phase::Over) return {Do::Closed};
    const std::optional<Answer> said = parseAnswer(line);
    return said ? answered(*said) : over(Do::NotOurs);
}

JoinTalk::Next JoinTalk::answered(Answer answer) {
    switch (answer) {
    case Answer::Accept:
        return over(Do::Play);
    case Answer::Reject:
        return over(Do::Decline, Declined::NotAccepted);
    case Answer::Cancel:
        return over(Do::Decline, Declined::Cancelled);
    case Answer::WrongCode:
        return over(Do::Decline, m_givesCode ? Declined::CodeRefused : Declined::CodeWanted);
    case Answer::Full:
        return over(Do::Decline, Declined::Full);
    case Answer::Playing:
        break;
    }
    return over(Do::Decline, Declined::Playing);
}

JoinTalk::Next JoinTalk::foreign() { return over(Do::NotOurs); }

// With kJoinAttempts at 3, a close on the first or second connection gives Again and on the third
// Closed, whether or not the greeting was heard.
JoinTalk::Next JoinTalk::closed() {
    if (m_phase == Phase::Over) return {Do::Closed};
    return over(m_attempts < kJoinAttempts ? Do::Again : Do::Closed);
}

JoinTalk::Next JoinTalk::over(Do what, Declined why) {
    m_phase = Phase::Over;
    return {what, why};
}

}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
// What a screen reader is told of the board: each card's state, and the game's news read off
// the board as drawn before and now.
#pragma once

#include <QString>
#include <cstdint>

#include "game/form.h"

namespace window {

// What a screen reader says of a card after its name: face down, or its picture once face up;
// matched; and whether it can be turned now. A face-down card never tells its picture.
QString cardState(const game::Form& f, int slot);

// The game's news, from one drawing of the board to the next: the backs unlocked (the turn has
// come), the count raised (a miss), the count after a miss going down, and its end (the cards
// turned back and the turn handed over).
//
// The count runs on the game's free-running one-second timer, so its first step may come at any
// moment of the second after the miss. Of the count's steps, only one is told, and only where it
// comes half a second or more after the announcement before it: the miss and the hand-over say
// the rest.
class BoardNews {
public:
    static constexpr std::int64_t kQuietMilliseconds = 500;

    // The news of the board as drawn now, or nothing; `sinceLast` is the time since the
    // window's last announcement, in milliseconds.
    QString next(const game::Form& f, std::int64_t sinceLast);

private:
    // As the controls are created.
    bool m_drawnLocked = false;
    std::int16_t m_drawnCuenta = 0;
    bool m_countTold = false;
};

}  // namespace window

// SPDX-License-Identifier: GPL-3.0-or-later
// A game forked before its launcher knows what it will play, held until the launcher's word.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "cable/signals.h"

namespace cable {

// A game that waits in its child process, from the fork on, for one byte from its launcher
// (what to play, say), and a line of text with it, and then plays; or ends with 1 without
// playing when the launcher lets it go instead, also by ending.
class HeldGame {
public:
    // The longest line that goes with the word; a longer one is cut there.
    static constexpr std::size_t kLongestLine = 255;

    // Forks the game as startGame does; in the child `play` runs with the word and its line,
    // and its result is the child's exit status. Throws std::system_error when the word's pipe
    // cannot be made.
    HeldGame(Signals& signalPipe, const std::function<void()>& closeInChild,
             const std::function<int(unsigned char word, const std::string& line)>& play);
    ~HeldGame() { letGo(); }
    HeldGame(const HeldGame&) = delete;
    HeldGame& operator=(const HeldGame&) = delete;

    // The child's pid, -1 when it could not be forked.
    pid_t pid() const { return m_pid; }
    // The game plays with `word` and `line`. Only the first word, or letting go, reaches it.
    void say(unsigned char word, std::string_view line = {});
    // The game ends without playing.
    void letGo();

private:
    int m_word = -1;  // the launcher's end of the pipe the word goes down
    pid_t m_pid = -1;
};

}  // namespace cable

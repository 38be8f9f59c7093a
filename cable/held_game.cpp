// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/held_game.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "cable/games.h"
#include "cable/posix.h"

namespace cable {
namespace {

struct Word {
    unsigned char word;
    std::string line;
};

// In the child: the launcher's word and the line after it up to the pipe's end, or nothing
// once the launcher has let go of the pipe.
std::optional<Word> awaitWord(int heard) {
    char bytes[HeldGame::kLongestLine + 1];
    std::size_t got = 0;
    for (;;) {
        const ssize_t n = ::read(heard, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
        if (got == sizeof bytes) break;
    }
    ::close(heard);
    if (got == 0) return std::nullopt;
    return Word{static_cast<unsigned char>(bytes[0]), std::string(bytes + 1, got - 1)};
}

}  // namespace

HeldGame::HeldGame(Signals& signalPipe, const std::function<void()>& closeInChild,
                   const std::function<int(unsigned char word, const std::string& line)>& play) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) fail("pipe");
    m_word = pipe[1];
    const int heard = pipe[0];
    auto closeAll = [&] {
        closeInChild();
        closeFd(m_word);  // or the child would wait for its own word
    };
    m_pid = startGame(signalPipe, closeAll, [&] {
        const std::optional<Word> word = awaitWord(heard);
        return word ? play(word->word, word->line) : 1;  // no word: no game
    });
    ::close(heard);
}

void HeldGame::say(unsigned char word, std::string_view line) {
    if (m_word < 0) return;
    // One write, far below the pipe's atomic size: the game hears all of it or nothing.
    std::string said(1, static_cast<char>(word));
    said += line.substr(0, kLongestLine);
    [[maybe_unused]] const ssize_t n = ::write(m_word, said.data(), said.size());
    closeFd(m_word);
}

void HeldGame::letGo() { closeFd(m_word); }

}  // namespace cable

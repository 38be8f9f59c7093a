// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/held_game.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "cable/games.h"
#include "cable/posix.h"

namespace cable {
namespace {

// In the child: the launcher's word, or nothing once the launcher has let go of the pipe.
std::optional<unsigned char> awaitWord(int heard) {
    unsigned char word = 0;
    ssize_t n;
    do n = ::read(heard, &word, 1);
    while (n < 0 && errno == EINTR);
    ::close(heard);
    if (n != 1) return std::nullopt;
    return word;
}

}  // namespace

HeldGame::HeldGame(Signals& signalPipe, const std::function<void()>& closeInChild,
                   const std::function<int(unsigned char word)>& play) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) fail("pipe");
    m_word = pipe[1];
    const int heard = pipe[0];
    auto closeAll = [&] {
        closeInChild();
        closeFd(m_word);  // or the child would wait for its own word
    };
    m_pid = startGame(signalPipe, closeAll, [&] {
        const std::optional<unsigned char> word = awaitWord(heard);
        return word ? play(*word) : 1;  // no word: no game
    });
    ::close(heard);
}

void HeldGame::say(unsigned char word) {
    if (m_word < 0) return;
    [[maybe_unused]] const ssize_t n = ::write(m_word, &word, 1);
    closeFd(m_word);
}

void HeldGame::letGo() { closeFd(m_word); }

}  // namespace cable

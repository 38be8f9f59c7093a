// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/game_code.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace network::peer {
namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

bool symbol(char c) { return kCodeAlphabet.find(c) != std::string_view::npos; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Bytes from the kernel's random source; there is no other for a code.
void randomBytes(void* bytes, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::getrandom(static_cast<char*>(bytes) + got, size - got, 0);
        if (n < 0 && errno != EINTR) throw std::runtime_error("getrandom");
        if (n > 0) got += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string drawGameCode() {
    // The largest multiple of the alphabet's size below 256: every symbol equally likely.
    constexpr unsigned kUsable = 256 / kCodeAlphabet.size() * kCodeAlphabet.size();
    std::string code;
    while (code.size() < kCodeSymbols) {
        unsigned char byte = 0;
        randomBytes(&byte, 1);
        if (byte < kUsable) code += kCodeAlphabet[byte % kCodeAlphabet.size()];
    }
    return code;
}

std::uint64_t drawSecret() {
    std::uint64_t secret = 0;
    randomBytes(&secret, sizeof secret);
    return secret;
}

std::optional<std::string> readGameCode(std::string_view typed) {
    if (typed.size() == kOldCodeDigits && std::all_of(typed.begin(), typed.end(), digit)) return std::string(typed);
    std::string plain;
    for (const char c : typed) {
        if (c == '-' || c == ' ') continue;  // the groups as shown, or as a chat spaced them
        if (!symbol(upper(c)) || plain.size() == kCodeSymbols) return std::nullopt;
        plain += upper(c);
    }
    if (plain.size() != kCodeSymbols) return std::nullopt;
    return plain;
}

bool isStrongCode(std::string_view code) {
    return code.size() == kCodeSymbols && std::all_of(code.begin(), code.end(), symbol);
}

bool isGreetedCode(std::string_view code) {
    return isStrongCode(code) ||
           (code.size() == kOldCodeDigits && std::all_of(code.begin(), code.end(), digit));
}

std::string shownCode(std::string_view code) {
    if (!isStrongCode(code)) return std::string(code);
    return std::string(code.substr(0, kCodeSymbols / 2)) + "-" + std::string(code.substr(kCodeSymbols / 2));
}

bool sameCode(std::string_view given, std::string_view wanted) {
    // The lengths are no secret: the two forms are known to everyone.
    if (given.size() != wanted.size() || !isGreetedCode(wanted)) return false;
    unsigned differ = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i) differ |= static_cast<unsigned char>(given[i] ^ wanted[i]);
    return differ == 0;
}

}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
// The waiting game's listening socket, on POSIX alone: its connections taken a few at a time
// and at a bounded rate, each with its peer's address as accept() gives it, so that a flood of
// connections costs a bounded share of the processor and a connection refused costs no more
// than its accept(), one write and its close().
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "network/peer/admission/guesses.h"
#include "network/peer/admission/peer_address.h"

namespace network::peer {

enum class ListenError { None, NotAnAddress, InUse, NoPermission, NotHere, Other };

struct Accepted {
    int fd = -1;  // non-blocking, close-on-exec; the caller's to close
    PeerAddress peer;
};

class Listener {
public:
    // At most this many connections taken a second, a burst of a tenth of that at once; the
    // rest wait in the kernel's queue (kBacklog long), whose order keeps newcomers fair.
    static constexpr Rate kAccepts{400, std::chrono::microseconds(250)};
    static constexpr int kBacklog = 1024;

    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() { close(); }

    // On `address` (every address, IPv4 and IPv6, when empty) and `port`; errno kept for Other.
    ListenError listen(const std::string& address, std::uint16_t port);
    void close();
    int fd() const { return m_fd; }
    // The port it listens on (the one the system chose, for port 0); 0 when not listening.
    std::uint16_t port() const;
    bool listening() const { return m_fd >= 0; }
    int lastErrno() const { return m_errno; }

    // The next connection waiting, if the rate allows one now (else `waitUntil` says when, as
    // when the machine is out of descriptors); none too when the queue is empty. A connection
    // of an unknown family is closed and skipped.
    std::optional<Accepted> next(GuessClock::time_point now, std::optional<GuessClock::time_point>& waitUntil);
    // The next connection waiting whatever the rate: for the few told, as the listener closes,
    // that the game has begun.
    std::optional<Accepted> nextWaiting();

private:
    std::optional<Accepted> acceptOne(int& error);

    int m_fd = -1;
    int m_errno = 0;
    Pace m_pace{kAccepts};
};

}  // namespace network::peer

// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/admission/listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace network::peer {
namespace {

ListenError fromErrno(int error) {
    switch (error) {
    case EADDRINUSE:
        return ListenError::InUse;
    case EACCES:
    case EPERM:
        return ListenError::NoPermission;
    case EADDRNOTAVAIL:
        return ListenError::NotHere;
    default:
        return ListenError::Other;
    }
}

// Every address: IPv6's, with IPv4 peers mapped in, or IPv4's alone on a machine without IPv6.
int openAny(std::uint16_t port, sockaddr_storage& where, socklen_t& size) {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        // Switched off explicitly, because the system's default may keep an IPv6 socket to IPv6
        // peers alone.
        const int off = 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        auto& six = reinterpret_cast<sockaddr_in6&>(where);
        six.sin6_family = AF_INET6;
        six.sin6_addr = in6addr_any;
        six.sin6_port = htons(port);
        size = sizeof six;
        return fd;
    }
    auto& four = reinterpret_cast<sockaddr_in&>(where);
    four.sin_family = AF_INET;
    four.sin_addr.s_addr = htonl(INADDR_ANY);
    four.sin_port = htons(port);
    // Set before the socket is asked for: a size above zero tells listen() that the address was
    // fine and that a failure is the system's, to be read from errno.
    size = sizeof four;
    return ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// One address: a numeric IPv4 or IPv6 address only, as --address takes, a link-local one with
// its interface ("fe80::1%eth0").
int openOne(const std::string& address, std::uint16_t port, sockaddr_storage& where, socklen_t& size) {
    addrinfo hints{};
    // Numeric only, so that no name is looked up and the call does not wait on a resolver.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // Leaves size at zero, which listen() reads as NotAnAddress; errno says nothing useful here.
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) return -1;
    // Copied, since freeaddrinfo() takes the result away before listen() binds to it.
    std::memcpy(&where, found->ai_addr, found->ai_addrlen);
    size = found->ai_addrlen;
    ::freeaddrinfo(found);
    return ::socket(where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

}  // namespace

ListenError Listener::listen(const std::string& address, std::uint16_t port) {
    // A listener already open goes first, so a failure below leaves this one not listening rather
    // than still on its old port.
    close();
    sockaddr_storage where{};
    socklen_t size = 0;
    const int fd = address.empty() ? openAny(port, where, size) : openOne(address, port, where, size);
    if (fd < 0) {
        m_errno = errno;
        return size == 0 ? ListenError::NotAnAddress : fromErrno(m_errno);
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // as Qt: a game ended a moment ago
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), size) != 0 || ::listen(fd, kBacklog) != 0) {
        // Kept before close(), which may overwrite errno.
        m_errno = errno;
        ::close(fd);
        return fromErrno(m_errno);
    }
    // Stored only once bind() and listen() have both succeeded, so listening() does not answer
    // true for a socket half set up.
    m_fd = fd;
    return ListenError::None;
}

std::uint16_t Listener::port() const {
    sockaddr_storage where{};
    socklen_t size = sizeof where;
    // Asked of the socket rather than remembered, since with port 0 the number is known only after
    // bind().
    if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&where), &size) != 0) return 0;
    if (where.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(where).sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6&>(where).sin6_port);
}

void Listener::close() {
    if (m_fd >= 0) ::close(m_fd);
    // Marks it closed, so that a second close(), or the destructor's, does not close a descriptor
    // number the system may have given out again.
    m_fd = -1;
}

std::optional<Accepted> Listener::next(GuessClock::time_point now, std::optional<GuessClock::time_point>& waitUntil) {
    waitUntil.reset();
    // With a burst of 400 and 250 µs each, 400 connections taken at one instant t put the due at t
    // + 100 ms, and the next may go at t + 100 ms - 399 x 250 µs = t + 250 µs.
    if (m_pace.nextAt() > now) {
        waitUntil = m_pace.nextAt();
        return std::nullopt;
    }
    int error = 0;
    auto accepted = acceptOne(error);
    if (accepted) {
        // Only a connection handed over is spent from the rate; finding the queue empty costs
        // nothing and leaves waitUntil unset, so the caller waits for the descriptor to become
        // readable.
        m_pace.spend(now);
    } else if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
        // Out of descriptors or memory: the queue stays readable, so look again a little later.
        waitUntil = now + std::chrono::milliseconds(100);
    }
    return accepted;
}

std::optional<Accepted> Listener::nextWaiting() {
    int error = 0;
    // Neither asks m_pace nor spends from it, and the reason for coming back with none is dropped.
    return acceptOne(error);
}

std::optional<Accepted> Listener::acceptOne(int& error) {
    // When not listening the loop does not run, and error stays as the caller set it.
    while (m_fd >= 0) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // A signal, or a peer that left while still queued, says nothing about the connections
            // behind it, so the next is tried.
            if (errno == EINTR || errno == ECONNABORTED) continue;
            error = errno;
            return std::nullopt;  // none waiting, or no room for another
        }
        // From here the descriptor belongs to the caller; one whose address cannot be read is
        // closed below and the loop goes on.
        if (const auto address = PeerAddress::of(reinterpret_cast<const sockaddr*>(&peer), size))
            return Accepted{fd, *address};
        ::close(fd);
    }
    return std::nullopt;
}

}  // namespace network::peer

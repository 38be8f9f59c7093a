// SPDX-License-Identifier: GPL-3.0-or-later
// The waiting game's listener on the loopback: connections taken with their peer's address, a
// flood taken no faster than its rate, and the reasons it cannot listen.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include "network/peer/admission/listener.h"

namespace network::peer {
namespace {

using namespace std::chrono_literals;

// A connection to the loopback's `port` from `from`, left in the listener's queue and closed
// on this side: the queue keeps it all the same.
void connectOnce(std::uint16_t port, const char* from = "127.0.0.1") {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in source{}, target{};
    source.sin_family = target.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    target.sin_port = htons(port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
    // The kernel finishes the handshake on its own, so this returns before the listener calls
    // next() and one thread can play both sides.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    ::close(fd);
}

TEST(Listener, TakesEachConnectionWithItsPeersAddress) {
    Listener listener;
    // Port 0 lets the kernel choose a free port, which port() then reports.
    ASSERT_EQ(listener.listen("127.0.0.1", 0), ListenError::None);
    ASSERT_NE(listener.port(), 0);
    connectOnce(listener.port(), "127.0.0.1");
    connectOnce(listener.port(), "127.0.9.7");
    const auto now = GuessClock::now();
    std::optional<GuessClock::time_point> wait;
    for (const char* from : {"127.0.0.1", "127.0.9.7"}) {
        const auto taken = listener.next(now, wait);
        ASSERT_TRUE(taken) << from;
        EXPECT_EQ(taken->peer, PeerAddress::parse(from).value());
        ::close(taken->fd);
    }
    EXPECT_FALSE(listener.next(now, wait));
    EXPECT_FALSE(wait) << "nothing waits: nothing to come back for";
}

TEST(Listener, TakesAFloodNoFasterThanItsRate) {
    Listener listener;
    ASSERT_EQ(listener.listen("127.0.0.1", 0), ListenError::None);
    const int burst = Listener::kAccepts.burst;
    // Twenty beyond the burst, so that the rate and not an empty queue ends both loops below.
    for (int i = 0; i < burst + 20; ++i) connectOnce(listener.port());
    auto now = GuessClock::now();
    std::optional<GuessClock::time_point> wait;
    int taken = 0;
    // `now` stands still here, so no allowance comes back however long the loop really takes.
    while (const auto one = listener.next(now, wait)) {
        ::close(one->fd);
        ++taken;
    }
    EXPECT_EQ(taken, burst);
    ASSERT_TRUE(wait);
    // `wait` is a point in time, not a duration: one interval after the `now` passed in.
    EXPECT_EQ(*wait - now, Listener::kAccepts.interval);
    // The clock is moved by hand instead of sleeping: ten intervals let ten more in, and ten of
    // the twenty left over stay queued.
    for (now += 10 * Listener::kAccepts.interval; const auto one = listener.next(now, wait);) {
        ::close(one->fd);
        ++taken;
    }
    EXPECT_EQ(taken, burst + 10);
}

TEST(Listener, SaysWhyItCannotListen) {
    Listener first, second;
    // `first` stays open so that its port is still held when `second` asks for it.
    ASSERT_EQ(first.listen("127.0.0.1", 0), ListenError::None);
    EXPECT_EQ(second.listen("127.0.0.1", first.port()), ListenError::InUse);
    EXPECT_FALSE(second.listening());
    EXPECT_EQ(second.listen("mesa", 5600), ListenError::NotAnAddress);
    EXPECT_EQ(second.listen("[::1]", 5600), ListenError::NotAnAddress);
    EXPECT_EQ(second.listen("192.0.2.1", 0), ListenError::NotHere) << "no address of this machine";
    // Root may bind ports below 1024, so the refusal is expected only of other users.
    if (::geteuid() != 0) {
        EXPECT_EQ(second.listen("127.0.0.1", 80), ListenError::NoPermission);
    }
    first.close();
    EXPECT_EQ(first.port(), 0);
    EXPECT_EQ(second.listen("127.0.0.1", 0), ListenError::None) << "after all that, it listens";
}

}  // namespace
}  // namespace network::peer

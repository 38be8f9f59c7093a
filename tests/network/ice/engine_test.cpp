// SPDX-License-Identifier: GPL-3.0-or-later
// Two ICE engines in one process on the loopback, each gathering on 127.0.0.1 only, their words
// passed through the text a chat would carry: the path found, bytes carried both ways in order
// with an end of file passed on, a launcher's last bytes not lost when its engine goes at once,
// and a STUN server that does not answer told of. Nothing leaves the loopback.
#include "network/ice/engine.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace network::ice {
namespace {

using namespace std::chrono_literals;

// What one engine told, awaited from the test's thread.
struct Told {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Gathered> gathered;
    std::optional<Path> path;
    std::optional<std::string> failure;

    Events events() {
        return {[this](const Gathered& g) { set([&] { gathered = g; }); },
                [this](const Path& p) { set([&] { path = p; }); },
                [this](const std::string& why) { set([&] { failure = why; }); }};
    }
    template <typename Change>
    void set(Change change) {
        const std::lock_guard lock(mutex);
        change();
        changed.notify_all();
    }
    template <typename Ready>
    bool await(Ready ready, std::chrono::seconds within = 20s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, within, [&] { return ready() || failure.has_value(); }) && ready();
    }
};

Servers loopbackOnly() { return {{}, std::nullopt, "127.0.0.1"}; }

// The word as the other side reads it from the chat.
Offer throughChat(const Offer& offer, Side from) {
    const ReadOffer read = readOffer("Pega esto: " + offerText(offer) + "\n", from);
    EXPECT_TRUE(read.offer) << refusalText(read.refusal, from);
    return read.offer.value_or(Offer{});
}

// Two engines joined by ICE: the waiting side's word read by the joiner, the answer by the waiter.
struct Pair {
    Told waitingTold, joiningTold;
    std::unique_ptr<Engine> waiting = std::make_unique<Engine>(Side::Waiting, loopbackOnly(), waitingTold.events());
    std::unique_ptr<Engine> joining = std::make_unique<Engine>(Side::Joining, loopbackOnly(), joiningTold.events());

    void join() {
        waiting->gather();
        joining->gather();
        ASSERT_TRUE(waitingTold.await([&] { return waitingTold.gathered.has_value(); })) << *waitingTold.failure;
        ASSERT_TRUE(joiningTold.await([&] { return joiningTold.gathered.has_value(); })) << *joiningTold.failure;
        joining->connect(throughChat(waitingTold.gathered->ours, Side::Waiting));
        waiting->connect(throughChat(joiningTold.gathered->ours, Side::Joining));
        ASSERT_TRUE(waitingTold.await([&] { return waitingTold.path.has_value(); })) << waitingTold.failure.value_or("");
        ASSERT_TRUE(joiningTold.await([&] { return joiningTold.path.has_value(); })) << joiningTold.failure.value_or("");
        EXPECT_EQ(waitingTold.path->address, "127.0.0.1");
        EXPECT_FALSE(waitingTold.path->relayed);
    }
    ~Pair() {
        for (Told* t : {&waitingTold, &joiningTold})
            if (t->path) ::close(t->path->fd);
    }
};

std::string pattern(std::size_t size, int seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 251);
    return bytes;
}

// Writes `out` on both sockets' behalf at once and reads each until it has `expected` bytes or
// its end of file, within a time bound: what each received.
std::pair<std::string, std::string> exchange(int a, int b, const std::string& aOut, const std::string& bOut,
                                             std::size_t aExpects, std::size_t bExpects) {
    struct End {
        int fd;
        const std::string& out;
        std::size_t expects, sent = 0;
        std::string in;
        bool ended = false;
        bool done() const { return ended || (in.size() >= expects && sent == out.size()); }
    } ends[2] = {{a, aOut, aExpects, 0, {}, a < 0}, {b, bOut, bExpects, 0, {}, b < 0}};
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((!ends[0].done() || !ends[1].done()) && std::chrono::steady_clock::now() < deadline) {
        pollfd fds[2];
        for (int i = 0; i < 2; ++i)
            fds[i] = {ends[i].fd, short(POLLIN | (ends[i].sent < ends[i].out.size() ? POLLOUT : 0)), 0};
        ::poll(fds, 2, 100);
        for (int i = 0; i < 2; ++i) {
            End& e = ends[i];
            if ((fds[i].revents & POLLOUT) && e.sent < e.out.size()) {
                const ssize_t n = ::send(e.fd, e.out.data() + e.sent, std::min<std::size_t>(e.out.size() - e.sent, 1500),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) e.sent += static_cast<std::size_t>(n);
            }
            char bytes[4096];
            const ssize_t n = (fds[i].revents & (POLLIN | POLLHUP)) ? ::recv(e.fd, bytes, sizeof bytes, MSG_DONTWAIT) : -1;
            if (n > 0) e.in.append(bytes, static_cast<std::size_t>(n));
            if (n == 0) e.ended = true;
        }
    }
    return {ends[0].in, ends[1].in};
}

TEST(Engine, TwoEnginesOnTheLoopbackCarryBytesBothWaysAtOnceInOrderAndAClosedSideEndsTheOther) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(pair.join());
    const std::string toJoiner = pattern(200000, 1), toWaiter = pattern(120000, 2);
    const int waiting = pair.waitingTold.path->fd, joining = pair.joiningTold.path->fd;
    const auto [atWaiter, atJoiner] = exchange(waiting, joining, toJoiner, toWaiter, toWaiter.size(), toJoiner.size());
    EXPECT_EQ(atJoiner.size(), toJoiner.size());
    EXPECT_TRUE(atJoiner == toJoiner);
    EXPECT_EQ(atWaiter.size(), toWaiter.size());
    EXPECT_TRUE(atWaiter == toWaiter);
    // The joiner's launcher closes its socket: the waiting side reads its end of file.
    ::close(std::exchange(pair.joiningTold.path->fd, -1));
    const auto started = std::chrono::steady_clock::now();
    const auto [after, none] = exchange(waiting, -1, "", "", 1, 0);
    EXPECT_TRUE(after.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(Engine, ALaunchersLastBytesGoEvenWhenItsEngineEndsAtOnce) {
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(pair.join());
    const std::string last = "Perdiste" + pattern(30000, 3);
    ASSERT_EQ(::send(pair.joiningTold.path->fd, last.data(), last.size(), MSG_NOSIGNAL), ssize_t(last.size()));
    ::close(std::exchange(pair.joiningTold.path->fd, -1));
    pair.joining.reset();  // as the launcher's end does, right after the cable's last write
    const auto [heard, none] = exchange(pair.waitingTold.path->fd, -1, "", "", last.size() + 1, 0);
    EXPECT_TRUE(heard == last) << heard.size() << " of " << last.size();
}

TEST(Engine, TheOtherSidesWordComingWhileWeStillGatherWaitsForOurOwn) {
    Told waitingTold, joiningTold;
    Engine waiting(Side::Waiting, loopbackOnly(), waitingTold.events());
    // A STUN server that never answers keeps the joiner gathering for seconds.
    Engine joining(Side::Joining, {{{"127.0.0.1", 9}}, std::nullopt, "127.0.0.1"}, joiningTold.events());
    waiting.gather();
    ASSERT_TRUE(waitingTold.await([&] { return waitingTold.gathered.has_value(); }));
    joining.gather();
    joining.connect(throughChat(waitingTold.gathered->ours, Side::Waiting));  // the invitation, at once
    ASSERT_TRUE(joiningTold.await([&] { return joiningTold.gathered.has_value(); })) << *joiningTold.failure;
    waiting.connect(throughChat(joiningTold.gathered->ours, Side::Joining));  // its answer: whole credentials
    ASSERT_TRUE(waitingTold.await([&] { return waitingTold.path.has_value(); })) << waitingTold.failure.value_or("");
    ASSERT_TRUE(joiningTold.await([&] { return joiningTold.path.has_value(); })) << joiningTold.failure.value_or("");
    ::close(waitingTold.path->fd);
    ::close(joiningTold.path->fd);
}

TEST(Engine, AStunServerThatDoesNotAnswerIsToldOfAndTheHostCandidateStays) {
    Told told;
    // A port on the loopback where nothing listens: a lost server, as far as the engine knows.
    Servers servers{{{"127.0.0.1", 9}}, std::nullopt, "127.0.0.1"};
    const auto started = std::chrono::steady_clock::now();
    Engine engine(Side::Waiting, servers, told.events());
    engine.gather();
    ASSERT_TRUE(told.await([&] { return told.gathered.has_value(); })) << told.failure.value_or("");
    EXPECT_FALSE(told.gathered->stunAnswered);
    ASSERT_FALSE(told.gathered->ours.candidates.empty());
    EXPECT_EQ(told.gathered->ours.candidates[0].kind, Kind::Host);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);  // about ten: libnice's own retransmissions
}

}  // namespace
}  // namespace network::ice

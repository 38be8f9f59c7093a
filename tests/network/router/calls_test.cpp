// SPDX-License-Identifier: GPL-3.0-or-later
// A router call on a thread of its own: its result kept when taken, and undone when nobody
// waits for it any more, whether it came before it was let go or long after; letting go of a
// call that hangs never waits for it.
#include "network/router/calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace network::router {
namespace {

using namespace std::chrono_literals;

// Waits up to two seconds for `ready`, checked under the shared lock.
bool waitFor(Shared& shared, const std::function<bool()>& ready) {
    std::unique_lock lock(shared.mutex);
    return shared.wake.wait_for(lock, 2s, ready);
}

struct Undone {
    std::atomic<int> count{0};
    std::function<void(const int&)> undo() {
        return [this](const int&) { ++count; };
    }
};

TEST(RouterCalls, AResultTakenIsKeptAndOneLeftIsUndone) {
    const auto shared = std::make_shared<Shared>();
    Undone undone;
    {
        Call<int> kept(shared, [](const auto&) { return 7; }, undone.undo());
        ASSERT_TRUE(waitFor(*shared, [&] { return kept.done(); }));
        std::lock_guard lock(shared->mutex);
        EXPECT_EQ(kept.take(), 7);
    }
    {
        Call<int> left(shared, [](const auto&) { return 8; }, undone.undo());
        ASSERT_TRUE(waitFor(*shared, [&] { return left.done(); }));
    }
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (undone.count < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(50ms);  // and nothing more
    EXPECT_EQ(undone.count, 1) << "the taken result was undone, or the one left was not";
}

TEST(RouterCalls, AHangingCallIsLetGoAtOnceAndUndoneWhenItEnds) {
    const auto shared = std::make_shared<Shared>();
    Undone undone;
    std::promise<void> routerAnswers;
    std::shared_future<void> answer = routerAnswers.get_future().share();
    std::atomic<bool> stillWanted{true};
    const auto before = std::chrono::steady_clock::now();
    {
        Call<int> hanging(shared, [answer, &stillWanted](const std::function<bool()>& wanted) {
            answer.wait();
            stillWanted = wanted();
            return 9;
        }, undone.undo());
        std::lock_guard lock(shared->mutex);
        EXPECT_FALSE(hanging.done());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms) << "letting go waited for the call";
    EXPECT_EQ(undone.count, 0);
    routerAnswers.set_value();
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (undone.count < 1 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(undone.count, 1) << "a result that came once nobody waited was kept";
    EXPECT_FALSE(stillWanted) << "the call was not told that nobody waits for it";
}

}  // namespace
}  // namespace network::router

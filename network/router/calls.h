// SPDX-License-Identifier: GPL-3.0-or-later
// One call to a router on a thread of its own, which the program never waits for: a router that
// stops answering in the middle of a call (a description sent a byte a second) holds that
// thread alone, which ends when the router lets it go. The thread shares with its caller only
// what it owns a part of: the lock, the call's own state and the router object it uses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace network::router {

// The lock and the wake of a port mapper's runs and of their calls.
struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    // Once the mapper stops: the last moment its runs wait for a router to remove a mapping.
    std::chrono::steady_clock::time_point removeBy = std::chrono::steady_clock::time_point::max();
};

template <class T>
class Call {
public:
    // `call` is told, between its steps, whether its result is still wanted; `undo` undoes a
    // result that came once nobody waited for it (a mapping made too late is removed).
    using Body = std::function<T(const std::function<bool()>& wanted)>;
    Call(std::shared_ptr<Shared> shared, Body call, std::function<void(const T&)> undo = {})
        : m_shared(std::move(shared)), m_state(std::make_shared<State>()) {
        m_state->undo = std::move(undo);
        std::thread([shared = m_shared, state = m_state, call = std::move(call)] {
            const auto wanted = [&] {
                std::lock_guard lock(shared->mutex);
                return !state->abandoned;
            };
            T result = call(wanted);
            bool undo = false;
            {
                std::lock_guard lock(shared->mutex);
                state->done = true;
                undo = state->abandoned;
                if (!undo) state->result = result;
            }
            shared->wake.notify_all();
            if (undo && state->undo) state->undo(result);
        }).detach();
    }
    // Left, unless taken: undone if it gives a result.
    ~Call() {
        std::lock_guard lock(m_shared->mutex);
        abandon();
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The following under the shared lock.
    bool done() const { return m_state->done; }
    const std::optional<T>& result() const { return m_state->result; }
    // The result, kept by the caller: never undone.
    std::optional<T> take() {
        std::optional<T> result = std::exchange(m_state->result, std::nullopt);
        m_state->abandoned = true;
        return result;
    }
    // Nobody waits for it any more: undone when it ends, or now (on a thread of its own) if it
    // has ended.
    void abandon() {
        if (m_state->abandoned) return;
        m_state->abandoned = true;
        if (!m_state->result || !m_state->undo) return;
        std::thread([state = m_state] { state->undo(*state->result); }).detach();
    }

private:
    struct State {
        bool done = false, abandoned = false;
        std::optional<T> result;
        std::function<void(const T&)> undo;
    };
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<State> m_state;
};

}  // namespace network::router

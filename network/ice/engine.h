// SPDX-License-Identifier: GPL-3.0-or-later
// One ICE stream to one peer, on libnice's reliable transport (pseudo-TCP over UDP), run on a
// thread of its own with a GLib context of its own: the stream outlives whatever event loop
// found it, as the cable's bytes go on after the launcher's Qt loop has ended. Called from any
// thread; what it tells, it tells from its own thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/ice/offer.h"

namespace network::ice {

struct Server {
    std::string host;  // a name or a numeric address
    std::uint16_t port = 3478;
    bool operator==(const Server&) const = default;
};

struct Relay {
    Server server;
    std::string user, password;
};

struct Servers {
    std::vector<Server> stun;  // tried in turn until one answers; none: only this machine's addresses
    std::optional<Relay> turn;
    std::string onlyAddress;   // gather on this local address only (the tests' loopback); empty: on every one
};

// What gathering found out beside the candidates.
struct Gathered {
    Offer ours;
    std::optional<Server> stunAnswered;  // none: no STUN server given, or none answered
    bool relayed = false;                // the TURN relay gave an address
};

// A server outside answered for our word (STUN, or the relay): the internet may now reach the
// game that gives it, which then asks for a code.
inline bool answeredFromOutside(const Gathered& g) { return g.stunAnswered.has_value() || g.relayed; }

struct Path {
    int fd = -1;          // the connection's socket, the receiver's to close
    std::string address;  // the peer's, as the path reaches it (the relay's when relayed)
    std::uint16_t port = 0;
    bool relayed = false;
};

struct Events {
    std::function<void(const Gathered&)> gathered;
    std::function<void(const Path&)> connected;
    std::function<void(const std::string& why)> failed;  // in Spanish
};

class Engine {
public:
    // How long the waiting side looks for a path once it has the answer; the joiner looks as
    // long as the waiting side may take to be given it (kJoinerPatience).
    static constexpr int kFindPathSeconds = 30;
    static constexpr int kJoinerPatienceSeconds = 15 * 60;

    Engine(Side side, Servers servers, Events events);
    // Lets the stream's last bytes go (kLingerMs at most), then ends the thread.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Finds our candidates: then gathered(), or failed() when the agent cannot start.
    void gather();
    // Looks for a path to the peer that sent `theirs`: then connected(), or failed().
    void connect(const Offer& theirs);

    static constexpr int kLingerMs = 3000;

private:
    struct Loop;
    std::unique_ptr<Loop> m_loop;
};

}  // namespace network::ice

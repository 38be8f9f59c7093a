// SPDX-License-Identifier: GPL-3.0-or-later
// Who is heard while a game waits: each connection takes one of a few greeting slots, and no
// address, nor network, takes more than its share, so that one flood keeps nobody else out.
// A newcomer finding every slot taken pushes out the oldest slot of the network that holds the
// most, when that network holds more than the newcomer's would. Memory is bounded by the
// slots: nothing is kept of an address once its slots are gone. Standard C++ only.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>

#include "network/peer/admission/peer_address.h"

namespace network::peer {

class Admission {
public:
    using Clock = std::chrono::steady_clock;
    using Slot = int;  // the connection's descriptor, say

    // Slots one address (an IPv6 /64) holds at most, one network (an IPv4 /24, an IPv6 /48),
    // and all together. Two or three suffice for a player whose first connection is lost.
    static constexpr int kPerAddress = 4;
    static constexpr int kPerNetwork = 16;
    static constexpr std::size_t kSlots = 128;

    struct Verdict {
        bool heard = false;              // false: refused, every slot it may take is taken
        std::optional<Slot> pushedOut;   // heard in place of this one, which is to be closed
    };
    // A new connection; when heard, `slot` holds a slot until leave(slot).
    Verdict admit(Slot slot, const PeerAddress& peer, Clock::time_point now);
    void leave(Slot slot);
    std::size_t held() const { return m_slots.size(); }

private:
    struct Held {
        PrefixKey address, network;
        Clock::time_point since;
    };
    std::optional<Slot> oldestOfTheBusiest(const PrefixKey& newcomer) const;
    void take(Slot slot, const Held& held);

    std::map<Slot, Held> m_slots;
    std::map<PrefixKey, int> m_byAddress, m_byNetwork;
};

}  // namespace network::peer

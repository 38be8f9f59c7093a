// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/admission/admission.h"

#include <algorithm>

namespace network::peer {
namespace {

// Decides which peers may hold a slot, within limits for each address, each network and the whole.
// One map holds the slots and two count them by address and by network; taking and leaving change
// all three together, so the counts match the slots. When slots run out, a newcomer may displace
// one from a more crowded network.
int countOf(const std::map<PrefixKey, int>& counts, const PrefixKey& key) {
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

void lower(std::map<PrefixKey, int>& counts, const PrefixKey& key) {
    const auto found = counts.find(key);
    // A count that reaches zero is dropped, so the maps keep only keys that still hold a slot.
    if (found != counts.end() && --found->second <= 0) counts.erase(found);
}

}  // namespace

Admission::Verdict Admission::admit(Slot slot, const PeerAddress& peer, Clock::time_point now) {
    const Held held{peer.key(Reach::Address), peer.key(Reach::Network), now};
    if (m_slots.contains(slot) || countOf(m_byAddress, held.address) >= kPerAddress ||
        countOf(m_byNetwork, held.network) >= kPerNetwork)
        return {};
    Verdict verdict{true, std::nullopt};
    if (m_slots.size() >= kSlots) {
        verdict.pushedOut = oldestOfTheBusiest(held.network);
        if (!verdict.pushedOut) return {};
        // The pushed-out slot is removed here, so a later leave for it changes nothing unless it
        // was admitted again.
        leave(*verdict.pushedOut);
    }
    take(slot, held);
    return verdict;
}

void Admission::leave(Slot slot) {
    const auto found = m_slots.find(slot);
    if (found == m_slots.end()) return;
    lower(m_byAddress, found->second.address);
    lower(m_byNetwork, found->second.network);
    m_slots.erase(found);
}

// The oldest slot of the network holding the most, if it holds more than the newcomer's
// network would with the newcomer: never a push that only moves a slot from one to another.
std::optional<Admission::Slot> Admission::oldestOfTheBusiest(const PrefixKey& newcomer) const {
    const auto busiest = std::max_element(m_byNetwork.begin(), m_byNetwork.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; });
    // With 3 in the busiest and 1 in the newcomer's, 3 exceeds 2 and one is pushed, giving 2 and
    // 2; with 2 and 1 the newcomer is refused.
    if (busiest == m_byNetwork.end() || busiest->second <= countOf(m_byNetwork, newcomer) + 1) return std::nullopt;
    std::optional<Slot> oldest;
    Clock::time_point since = Clock::time_point::max();
    for (const auto& [slot, held] : m_slots) {
        if (held.network == busiest->first && held.since < since) {
            oldest = slot;
            since = held.since;
        }
    }
    return oldest;
}

void Admission::take(Slot slot, const Held& held) {
    // For a slot already held, emplace would change nothing while the counts still rose, so admit
    // rules that out first.
    m_slots.emplace(slot, held);
    ++m_byAddress[held.address];
    ++m_byNetwork[held.network];
}

}  // namespace network::peer

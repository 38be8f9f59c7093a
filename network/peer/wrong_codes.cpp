// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/peer/wrong_codes.h"

#include <algorithm>

namespace network::peer {

// Counts wrong codes per address and turns the count into a wait. Recording one first drops the
// entries quiet for kForgottenAfter, so a live address is evicted only when the map is still full.
// wait() is const and checks the age itself, since an expired entry stays until the next wrong
// code from any address.
void WrongCodes::wrong(const std::string& address, Clock::time_point now) {
    forgetOld(now);
    auto found = m_addresses.find(address);
    if (found == m_addresses.end()) {
        if (m_addresses.size() >= kMostAddresses) {
            // Room for the newcomer: the address quiet the longest goes.
            m_addresses.erase(std::min_element(m_addresses.begin(), m_addresses.end(), [](const auto& a, const auto& b) {
                return a.second.last < b.second.last;
            }));
        }
        found = m_addresses.emplace(address, Record{}).first;
    }
    found->second.wrong = std::min(found->second.wrong + 1, 1000);  // far past the longest wait
    found->second.last = now;
}

std::chrono::milliseconds WrongCodes::wait(const std::string& address, Clock::time_point now) const {
    const auto found = m_addresses.find(address);
    if (found == m_addresses.end() || now - found->second.last >= kForgottenAfter || found->second.wrong < kFree)
        return std::chrono::milliseconds(0);
    std::chrono::milliseconds wait = kFirstWait;
    // Three wrong codes give 1 s, four 2 s, seven 16 s; eight reach 32 s, cut to 30 s below.
    for (int i = kFree; i < found->second.wrong && wait < kLongestWait; ++i) wait *= 2;
    return std::min(wait, kLongestWait);
}

void WrongCodes::forgetOld(Clock::time_point now) {
    std::erase_if(m_addresses, [now](const auto& entry) { return now - entry.second.last >= kForgottenAfter; });
}

}  // namespace network::peer

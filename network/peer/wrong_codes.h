// SPDX-License-Identifier: GPL-3.0-or-later
// The addresses that gave a waiting game wrong codes, and how long each must wait before its
// next greeting is read: free for a few, then longer each time, within a bound. Standard C++,
// and bounded in memory whatever the number of addresses that try.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace network::peer {

class WrongCodes {
public:
    using Clock = std::chrono::steady_clock;

    // Wrong codes an address gives before it is slowed down.
    static constexpr int kFree = 3;
    // The first wait, doubled at each wrong code after that up to the longest.
    static constexpr std::chrono::milliseconds kFirstWait{1000};
    static constexpr std::chrono::milliseconds kLongestWait{30000};
    // An address quiet that long starts afresh; past that many, the longest quiet is forgotten.
    static constexpr std::chrono::minutes kForgottenAfter{10};
    static constexpr std::size_t kMostAddresses = 256;

    void wrong(const std::string& address, Clock::time_point now);
    // How long the next connection from `address` waits before its greeting is read.
    std::chrono::milliseconds wait(const std::string& address, Clock::time_point now) const;
    std::size_t size() const { return m_addresses.size(); }

private:
    struct Record {
        int wrong = 0;
        Clock::time_point last;
    };
    void forgetOld(Clock::time_point now);

    std::map<std::string, Record> m_addresses;
};

}  // namespace network::peer

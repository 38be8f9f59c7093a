// SPDX-License-Identifier: GPL-3.0-or-later
// The launcher's virtual cable: pacing at 960 bytes a second, order, and no echo.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "cable.h"

namespace cable {
namespace {

using namespace std::chrono_literals;

TEST(Pacer, BytesLeaveOneByteTimeApartAndAnIdleLineStartsAfresh) {
    Pacer pacer;
    const Clock::time_point t0 = Clock::now();
    pacer.push("Empezado", t0);
    EXPECT_EQ(pacer.nextDue(), t0 + kByteTime);
    EXPECT_EQ(pacer.take(t0 + kByteTime - 1ns), "");
    EXPECT_EQ(pacer.take(t0 + 3 * kByteTime), "Emp");
    // Bytes sent while the line is busy queue behind those still on it.
    pacer.push("iniciado", t0 + 4 * kByteTime);
    EXPECT_EQ(pacer.take(t0 + 8 * kByteTime), "ezado");
    EXPECT_EQ(pacer.take(t0 + 16 * kByteTime), "iniciado");
    EXPECT_EQ(pacer.nextDue(), std::nullopt);
    // After a quiet spell the next byte takes one byte time from when it came in.
    const Clock::time_point later = t0 + 1s;
    pacer.push("C", later);
    EXPECT_EQ(pacer.nextDue(), later + kByteTime);
    EXPECT_EQ(pacer.room(), Pacer::kCapacity - 1);
}

// Reads from fd until `count` bytes have come or the deadline passes.
std::string readFor(int fd, std::size_t count, std::chrono::milliseconds deadline) {
    std::string got;
    const auto end = Clock::now() + deadline;
    while (got.size() < count && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) == 1) {
            char buffer[256];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    return got;
}

class CableRelay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe2(m_stop, O_CLOEXEC), 0);
        for (int end = 0; end < 2; ++end) {
            m_plug[end] = ::open(m_cable.slavePath(end).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(m_plug[end], 0);
        }
        m_relay = std::thread([this] { m_cable.run(m_stop[0], [] { return false; }); });
    }
    void TearDown() override {
        [[maybe_unused]] const ssize_t n = ::write(m_stop[1], "x", 1);
        m_relay.join();
        for (int fd : {m_plug[0], m_plug[1], m_stop[0], m_stop[1]}) ::close(fd);
    }

    Cable m_cable;
    int m_plug[2] = {-1, -1};
    int m_stop[2] = {-1, -1};
    std::thread m_relay;
};

TEST_F(CableRelay, CarriesBothWaysAtTheLineSpeedInOrder) {
    std::string handOver, start = "Empezadoiniciado";
    for (int i = 0; i < 24; ++i) handOver += "Continua";
    const auto t0 = Clock::now();
    ASSERT_EQ(::write(m_plug[0], handOver.data(), handOver.size()), static_cast<ssize_t>(handOver.size()));
    ASSERT_EQ(::write(m_plug[1], start.data(), start.size()), static_cast<ssize_t>(start.size()));

    EXPECT_EQ(readFor(m_plug[0], start.size(), 5s), start);
    EXPECT_EQ(readFor(m_plug[1], handOver.size(), 5s), handOver);
    // 192 characters take 200 ms at 960 a second; each direction has a line of its own.
    const auto took = Clock::now() - t0;
    EXPECT_GE(took, 195ms);
    EXPECT_LT(took, 2s);
}

TEST_F(CableRelay, NothingComesBackToTheSender) {
    // A slave left in cooked mode would echo what it receives back down the cable.
    ASSERT_EQ(::write(m_plug[1], "Perdiste", 8), 8);
    EXPECT_EQ(readFor(m_plug[0], 8, 5s), "Perdiste");
    EXPECT_EQ(readFor(m_plug[1], 1, 300ms), "");
    EXPECT_EQ(readFor(m_plug[0], 1, 300ms), "");
}

}  // namespace
}  // namespace cable

// SPDX-License-Identifier: GPL-3.0-or-later
// The launchers' cable: every byte carried as it is between a pty and another pty or a socket,
// at 960 bytes a second towards a pty and as written towards a socket, no echo, a socket that
// sends faster than a cable unplugged, and the ends going as a pulled cable would.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cable/pty.h"
#include "cable/pump.h"

namespace cable {
namespace {

using namespace std::chrono_literals;

struct Result {
    std::string bytes;
    std::vector<std::size_t> reads;  // the size of each read, as it came
    Clock::time_point last{};        // when the last byte came
    bool ended = false;              // end of file or an error: the other side is gone
};

// Reads from fd until `count` bytes have come, the other side has gone, or the deadline passes.
Result readFor(int fd, std::size_t count, std::chrono::milliseconds deadline) {
    Result got;
    const auto end = Clock::now() + deadline;
    while (got.bytes.size() < count && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) == 1) {
            char buffer[8192];  // more than the pump writes at once: a packet is never cut here
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                got.bytes.append(buffer, static_cast<std::size_t>(n));
                got.reads.push_back(static_cast<std::size_t>(n));
                got.last = Clock::now();
            } else if (n == 0 || errno != EAGAIN) {
                got.ended = true;
                break;
            }
        }
    }
    return got;
}

void writeAll(int fd, const std::string& bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A stream socket stands for the network launcher's TCP connection; a packet socket is one
// too, but each of the pump's writes reaches the test as a read of its own.
enum class FarEnd { Pty, Socket, Packets };
const char* nameOf(FarEnd e) { return e == FarEnd::Pty ? "PtyToPty" : e == FarEnd::Socket ? "PtyToSocket" : "PtyToPackets"; }
void PrintTo(FarEnd e, std::ostream* os) { *os << nameOf(e); }

// End 0 is always a pty, whose slave the test holds as a game would; end 1 is another pty (the
// one-computer launcher) or a socket (the network launcher), whose far side the test holds.
class Relay : public ::testing::Test {
protected:
    virtual FarEnd farEnd() const = 0;
    void SetUp() override {
        ASSERT_EQ(::pipe2(m_stop, O_CLOEXEC | O_NONBLOCK), 0);
        int far = -1;
        if (farEnd() == FarEnd::Pty) {
            m_farPty = std::make_unique<Pty>();
            m_plug[1] = ::open(m_farPty->slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            far = m_farPty->releaseMaster();
        } else {
            int pair[2];
            const int type = farEnd() == FarEnd::Packets ? SOCK_SEQPACKET : SOCK_STREAM;
            ASSERT_EQ(::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair), 0);
            far = pair[0];
            m_plug[1] = pair[1];
        }
        m_plug[0] = ::open(m_pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(m_plug[0], 0);
        ASSERT_GE(m_plug[1], 0);
        m_pump = std::make_unique<Pump>(m_pty.releaseMaster(), far);
        m_relay = std::thread([this] {
            m_pump->run(m_stop[0], [this] {
                if (onWake) onWake(*m_pump);
                for (int e = 0; e < 2; ++e) {
                    m_plugged[e] = m_pump->plugged(e);
                    m_overran[e] = m_pump->overran(e);
                }
                char c;
                while (::read(m_stop[0], &c, 1) == 1) {
                }
                return !m_stopping;
            });
        });
    }
    void TearDown() override {
        m_stopping = true;
        [[maybe_unused]] const ssize_t n = ::write(m_stop[1], "x", 1);
        m_relay.join();
        for (int fd : {m_plug[0], m_plug[1], m_stop[0], m_stop[1]})
            if (fd >= 0) ::close(fd);
    }
    void closeFar() {
        ::close(m_plug[1]);
        m_plug[1] = -1;
    }

    std::function<void(Pump&)> onWake;  // runs in the pump's thread at each wake
    Pty m_pty;
    std::unique_ptr<Pty> m_farPty;
    std::unique_ptr<Pump> m_pump;
    int m_plug[2] = {-1, -1};
    int m_stop[2] = {-1, -1};
    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_plugged[2] = {true, true};
    std::atomic<bool> m_overran[2] = {false, false};
    std::thread m_relay;
};

class PumpRelay : public Relay, public ::testing::WithParamInterface<FarEnd> {
protected:
    FarEnd farEnd() const override { return GetParam(); }
};

std::string handOver() {
    std::string words;
    for (int i = 0; i < 24; ++i) words += "Continua";
    return words;
}

TEST_P(PumpRelay, CarriesEveryByteBothWaysInOrderAtTheLineSpeedTowardsAPty) {
    // Every byte value, control characters and 0xFF included: nothing is escaped or framed.
    std::string start = "Empezadoiniciado";
    for (int b = 0; b < 256; ++b) start += static_cast<char>(b);
    const auto t0 = Clock::now();
    writeAll(m_plug[0], handOver());
    writeAll(m_plug[1], start);

    // Read side by side, so that each direction's own time shows.
    Result toFar;
    std::thread far([&] { toFar = readFor(m_plug[1], handOver().size(), 5s); });
    const Result toGame = readFor(m_plug[0], start.size(), 5s);
    far.join();
    EXPECT_EQ(toGame.bytes, start);
    EXPECT_EQ(toFar.bytes, handOver());
    // 272 characters take 283 ms at 960 a second, 192 take 200 ms; each direction has a line
    // of its own. Towards a socket the line is the receiving launcher's.
    EXPECT_GE(toGame.last - t0, 280ms);
    EXPECT_LT(toGame.last - t0, 2s);
    if (GetParam() == FarEnd::Pty) {
        EXPECT_GE(toFar.last - t0, 195ms);
    }
}

class PumpToPackets : public PumpRelay {};

TEST_P(PumpToPackets, WhatTheGameWritesInOneGoLeavesInOneWrite) {
    // A word cut over two packets is cut at the other game whenever the second comes late.
    for (const std::string& written : {std::string("Empezado"), handOver(), std::string("Perdiste")}) {
        SCOPED_TRACE(written.substr(0, 8));
        writeAll(m_plug[0], written);
        const Result got = readFor(m_plug[1], written.size(), 5s);
        EXPECT_EQ(got.bytes, written);
        EXPECT_EQ(got.reads, std::vector<std::size_t>{written.size()});
    }
}

TEST_P(PumpRelay, NothingComesBackToTheSender) {
    // A slave left in cooked mode would echo what it receives back down the cable.
    writeAll(m_plug[1], "Perdiste");
    EXPECT_EQ(readFor(m_plug[0], 8, 5s).bytes, "Perdiste");
    EXPECT_EQ(readFor(m_plug[1], 1, 300ms).bytes, "");
    writeAll(m_plug[0], "Continua");
    EXPECT_EQ(readFor(m_plug[1], 8, 5s).bytes, "Continua");
    EXPECT_EQ(readFor(m_plug[0], 1, 300ms).bytes, "");
}

TEST_P(PumpRelay, AHangUpComesAfterTheBytesOnTheirWay) {
    // A launcher whose peer has gone hangs up on its game: the last words first, then the
    // pulled cable.
    std::string words;
    for (int i = 0; i < 12; ++i) words += "Continua";
    onWake = [](Pump& pump) { pump.hangUp(0); };
    writeAll(m_plug[1], words);
    std::this_thread::sleep_for(20ms);
    [[maybe_unused]] const ssize_t n = ::write(m_stop[1], "w", 1);  // a wake: the hang-up is asked for
    const Result got = readFor(m_plug[0], words.size() + 1, 5s);
    EXPECT_EQ(got.bytes, words);
    EXPECT_TRUE(got.ended) << "the game's end was not unplugged";
}

TEST_P(PumpRelay, AGameThatWritesFastIsHeldBackNeverUnplugged) {
    // Only a peer on the network is bounded: a game's writes go on to the other end as fast as
    // it takes them, and the one-computer launcher's line holds its sender back.
    std::string flood;
    for (int i = 0; flood.size() < 16 * 1024; ++i) flood += "Continua" + std::to_string(i % 10);
    ::fcntl(m_plug[0], F_SETFL, ::fcntl(m_plug[0], F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    const auto until = Clock::now() + 500ms;
    while (written < flood.size() && Clock::now() < until) {
        const ssize_t n = ::write(m_plug[0], flood.data() + written, flood.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(5ms);
    }
    const Result got = readFor(m_plug[1], written, GetParam() == FarEnd::Pty ? 300ms : 5s);
    EXPECT_EQ(got.bytes, flood.substr(0, got.bytes.size())) << "not in order";
    if (GetParam() != FarEnd::Pty) {
        EXPECT_EQ(got.bytes.size(), written);
    }
    for (int e = 0; e < 2; ++e) {
        EXPECT_TRUE(m_plugged[e]) << "end " << e;
        EXPECT_FALSE(m_overran[e]) << "end " << e;
    }
}

// A socket's far side that reads nothing fills up soon; a pty takes far more than the pacer holds.
class PumpToSocket : public PumpRelay {};

TEST_P(PumpToSocket, AHangUpOnAnEndThatTakesNothingIsBounded) {
    // The test's plug on end 1 reads nothing: the bytes on their way cannot leave, and the
    // hang-up must not wait for them for ever.
    std::string flood(256 * 1024, 'x');
    ::fcntl(m_plug[0], F_SETFL, ::fcntl(m_plug[0], F_GETFL) | O_NONBLOCK);
    std::size_t written = 0;
    for (int i = 0; i < 200 && written < flood.size(); ++i) {
        const ssize_t n = ::write(m_plug[0], flood.data(), flood.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(5ms);
    }
    onWake = [](Pump& pump) { pump.hangUp(1, 300ms); };
    const auto asked = Clock::now();
    [[maybe_unused]] const ssize_t n = ::write(m_stop[1], "w", 1);
    while (m_plugged[1] && Clock::now() - asked < 5s) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(m_plugged[1]);
    EXPECT_LT(Clock::now() - asked, 2s);
}

TEST_P(PumpRelay, AFarSideThatGoesIsToldAfterItsLastBytesAreCarried) {
    // The peer writes "Perdiste" and closes at once: the game still reads the word, and the
    // pump wakes its launcher with that end unplugged.
    writeAll(m_plug[1], "Perdiste");
    if (GetParam() == FarEnd::Socket) {
        closeFar();
    } else {
        // A pty master reads nothing once no one holds its slave: the test's and the pty's own.
        closeFar();
        m_farPty->close();
    }
    EXPECT_EQ(readFor(m_plug[0], 8, 5s).bytes, "Perdiste");
    if (GetParam() == FarEnd::Pty) return;  // the one-computer launcher learns of its games by SIGCHLD
    const auto t0 = Clock::now();
    while (m_plugged[1] && Clock::now() - t0 < 5s) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(m_plugged[1]) << "the closed connection was not noticed";
    EXPECT_TRUE(m_plugged[0]);
}

// A peer is a cable only while it keeps within the three seconds of the line towards the game.
struct AheadCase {
    const char* name;
    std::size_t bytes;
    bool closes;   // the peer closes once it has sent them
    bool overran;  // and is unplugged for being ahead
};
void PrintTo(const AheadCase& c, std::ostream* os) { *os << c.name; }

class PumpFromSocket : public Relay, public ::testing::WithParamInterface<AheadCase> {
protected:
    FarEnd farEnd() const override { return FarEnd::Socket; }
};

TEST_P(PumpFromSocket, APeerFarAheadOfTheLineIsUnpluggedAtOnce) {
    const AheadCase& c = GetParam();
    std::string sent(c.bytes, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('A' + i % 26);
    const auto t0 = Clock::now();
    std::thread peer([&] {
        // Blocking, as a peer's kernel sends; the pump's unplug ends the sending.
        for (std::size_t at = 0; at < sent.size();) {
            const ssize_t n = ::send(m_plug[1], sent.data() + at, sent.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        if (c.closes) closeFar();
    });
    if (c.overran) {
        while (m_plugged[1] && Clock::now() - t0 < 5s) std::this_thread::sleep_for(10ms);
        peer.join();
        EXPECT_FALSE(m_plugged[1]) << "the peer was not unplugged";
        EXPECT_TRUE(m_overran[1]);
        // Soon, and long before the game has heard it all (a megabyte takes 18 minutes).
        EXPECT_LT(Clock::now() - t0, 2s);
        const Result got = readFor(m_plug[0], sent.size(), 300ms);
        EXPECT_LT(got.bytes.size(), Pump::kMostHeldFromSocket);
        EXPECT_TRUE(m_plugged[0]) << "the pump unplugged the game itself: that is its launcher's to do";
    } else {
        const Result got = readFor(m_plug[0], sent.size(), 6s);
        peer.join();
        EXPECT_EQ(got.bytes, sent);
        EXPECT_FALSE(m_overran[1]);
        EXPECT_TRUE(m_plugged[1]);
    }
    EXPECT_FALSE(m_overran[0]);
}

INSTANTIATE_TEST_SUITE_P(Ahead, PumpFromSocket,
                         ::testing::Values(AheadCase{"WithinThreeSeconds", 2800, false, false},
                                           AheadCase{"MoreThanThreeSeconds", 4000, false, true},
                                           AheadCase{"AMegabyteAndClosed", 1 << 20, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Ends, PumpToPackets, ::testing::Values(FarEnd::Packets),
                         [](const auto& info) { return nameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(Ends, PumpToSocket, ::testing::Values(FarEnd::Socket),
                         [](const auto& info) { return nameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(Ends, PumpRelay, ::testing::Values(FarEnd::Pty, FarEnd::Socket),
                         [](const auto& info) { return nameOf(info.param); });

}  // namespace
}  // namespace cable

// SPDX-License-Identifier: GPL-3.0-or-later
// A pseudo-terminal pair: the program under test opens the slave, the test plays the other
// machine on the master.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ptytest {

class PtyPair {
public:
    PtyPair();  // fails the test when no pty can be had
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
    int slaveFd() const { return m_slave; }
    int masterFd() const { return m_master; }

    // Sets the slave to what a game would never ask for (1200 baud, two stop bits, RTS/CTS,
    // XON/XOFF, canonical input, output processing), so a later look sees what was set.
    void unsettleSlave();

    void write(std::string_view bytes);
    // Writes one byte at a time, letting the Qt event loop run `pause` after each.
    void writeByteByByte(std::string_view bytes, std::chrono::milliseconds pause);
    // Reads the master until `count` bytes came or `timeout` passed, running the Qt event loop
    // meanwhile unless told not to.
    enum class Events { Run, Hold };
    std::string read(std::size_t count, std::chrono::milliseconds timeout, Events events = Events::Run);
    void closeMaster();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

// Runs the Qt event loop for a while.
void runEvents(std::chrono::milliseconds duration);

// Processor time this process has used so far.
std::chrono::nanoseconds processorTime();

}  // namespace ptytest

// SPDX-License-Identifier: GPL-3.0-or-later
// The pty a launcher's game takes as its serial port.
#pragma once

#include <string>

namespace cable {

// A pty pair for a game to take as its serial port, raw from the start. This process keeps the
// slave open until close(), so the master reads nothing but what the game writes, even before
// the game has opened its port or after it has closed it.
class Pty {
public:
    Pty();  // throws std::system_error when the pty cannot be made
    ~Pty() { close(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& slavePath() const { return m_slavePath; }
    // Hands the master over (to a Pump, which closes it); -1 once handed over.
    int releaseMaster();
    // Closes what this process still holds of the pty; a child does so once it has its path.
    void close();

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_slavePath;
};

}  // namespace cable

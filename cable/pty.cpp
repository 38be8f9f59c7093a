// SPDX-License-Identifier: GPL-3.0-or-later
#include "cable/pty.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>

#include <utility>

#include "cable/posix.h"

namespace cable {

Pty::Pty() {
    char name[128] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    // Raw from the start: a slave in its default cooked mode would echo what the other end
    // sends straight back down the cable until its own game opens it.
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) fail("openpty");
    m_slavePath = name;
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
}

int Pty::releaseMaster() { return std::exchange(m_master, -1); }

void Pty::close() {
    closeFd(m_master);
    closeFd(m_slave);
}

}  // namespace cable

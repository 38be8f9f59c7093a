// SPDX-License-Identifier: GPL-3.0-or-later
// The few descriptor chores the cable's pieces share.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace cable {

// A call that failed, as the exception its caller throws, errno and all.
[[noreturn]] inline void fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

// Closes fd if it is open, and marks it closed.
inline void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace cable

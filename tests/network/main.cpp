// SPDX-License-Identifier: GPL-3.0-or-later
// Each room's network tests run inside one application (with widgets for the launcher's, on the
// offscreen platform), away from this
// machine's system bus (so nothing is announced through its Avahi), and, where the machine lets
// them (as root), in a network namespace of their own whose only interface is the loopback.
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef NETWORK_TESTS_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QCoreApplication>
using Application = QCoreApplication;
#endif
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "loopback.h"

namespace {

bool privateNetwork = false;

// A new namespace's loopback is down.
bool bringLoopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

}  // namespace

bool network::inPrivateNetwork() { return privateNetwork; }

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/duplinca-network-tests");
    ::testing::InitGoogleTest(&argc, argv);
    // Before any thread starts, so that every thread is in the namespace.
    if (::unshare(CLONE_NEWNET) == 0) {
        if (!bringLoopbackUp()) {
            std::perror("the network tests: the private network's loopback");
            return 1;
        }
        privateNetwork = true;
    }
    Application app(argc, argv);
    return RUN_ALL_TESTS();
}

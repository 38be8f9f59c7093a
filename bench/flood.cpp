// SPDX-License-Identifier: GPL-3.0-or-later
// How fast the waiting side handles a flood, measured (a benchmark, not a test):
//     flood [SECONDS] [THREADS]
// A waiter with a code listens on 127.0.0.1; THREADS (32) connections from 127.0.2.1, each
// opened again as soon as it is closed, flood it for SECONDS (10); then, the flood going on, a
// friend from 127.0.0.9 greets with the right code. Printed: connections refused a second (told
// "lleno"), the processor time the waiter's thread spent on each, its share of a core, and how
// long the friend waited for "acepta". Loopback only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "network/peer/connection.h"
#include "network/peer/admission/listener.h"
#include "network/peer/waiter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kCode = "K7QMX4RP";

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// A connection from `from` to the loopback's `port`, blocking, reads bounded by a timeout.
int connectFrom(const char* from, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{}, target{};
    source.sin_family = target.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    target.sin_port = htons(port);
    const timeval wait{7, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the waiter said until it closed the connection (or the timeout).
std::string heardUntilClosed(int fd) {
    std::string heard;
    char bytes[256];
    for (ssize_t n; (n = ::recv(fd, bytes, sizeof bytes, 0)) > 0;) heard.append(bytes, static_cast<std::size_t>(n));
    return heard;
}

void flood(std::uint16_t port, Clock::time_point end, std::atomic<long>& refused) {
    while (Clock::now() < end) {
        const int fd = connectFrom("127.0.2.1", port);
        if (fd < 0) {  // nobody listens once the friend is in
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (heardUntilClosed(fd).ends_with("lleno\n")) ++refused;
        ::close(fd);
    }
}

// The friend: greets with the right code; how long until it was accepted.
double befriend(std::uint16_t port) {
    const auto start = Clock::now();
    const int fd = connectFrom("127.0.0.9", port);
    std::string heard;
    char bytes[256];
    while (heard.find('\n') == std::string::npos) {
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n <= 0) return -1;
        heard.append(bytes, static_cast<std::size_t>(n));
    }
    const std::string greeting = std::string("duplinca-red/1 1.00 Zelpo code=") + kCode + "\n";
    ::send(fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
    const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
    ::close(fd);
    if (n <= 0 || std::string(bytes, static_cast<std::size_t>(n)) != "acepta\n") return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 32;
    QCoreApplication application(argc, argv);
    network::peer::Waiter waiter;
    waiter.setCode(kCode);
    network::peer::Listener probe;  // a free port on the loopback
    if (probe.listen("127.0.0.1", 0) != network::peer::ListenError::None) return 1;
    const std::uint16_t port = probe.port();
    probe.close();
    if (waiter.listen("127.0.0.1", port)) return 1;
    QObject::connect(&waiter, &network::peer::Waiter::arrived, [](const network::peer::Connection& c) {
        network::peer::answer(c, network::peer::Answer::Accept);
        ::close(c.fd);
    });

    const auto end = Clock::now() + std::chrono::seconds(seconds + 3);
    std::atomic<long> refused{0};
    std::vector<std::thread> flooders;
    for (int i = 0; i < threads; ++i) flooders.emplace_back(flood, port, end, std::ref(refused));
    const double cpuBefore = threadSeconds();
    std::thread friendly;
    std::atomic<double> friendTook{-1};
    QTimer::singleShot(std::chrono::seconds(seconds), [&] {
        const double cpu = threadSeconds() - cpuBefore;
        const long count = refused;
        std::printf("flood of %d connections from one address, %d s, accepts bounded at %.0f a second\n", threads,
                    seconds, 1.0 / std::chrono::duration<double>(network::peer::Listener::kAccepts.interval).count());
        std::printf("  refused (lleno)            %10.0f a second\n", static_cast<double>(count) / seconds);
        std::printf("  waiter's processor time    %10.1f us each\n", count ? cpu / static_cast<double>(count) * 1e6 : 0.0);
        std::printf("  waiter's share of a core   %10.0f %%\n", cpu / seconds * 100);
        friendly = std::thread([&] {
            friendTook = befriend(port);
            QMetaObject::invokeMethod(&application, &QCoreApplication::quit, Qt::QueuedConnection);
        });
    });
    QCoreApplication::exec();
    for (auto& t : flooders) t.join();
    friendly.join();
    std::printf("  the friend accepted after  %10.3f s%s\n", friendTook.load(), friendTook < 0 ? " (not accepted)" : "");
    return 0;
}

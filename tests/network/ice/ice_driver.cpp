// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the ICE room for the lab: one line per event on standard output, the other side's word
// read as one line on standard input. Once connected, each side sends 64 KiB of its own
// pattern and checks the other's, the waiting side times 20 one-byte round trips, and both end.
//   ice_driver wait|join [--stun HOST[:PORT]]... [--turn USER@HOST[:PORT]]
// The TURN password comes from DUPLINCA_RED_TURN_PASSWORD.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "network/ice/link.h"
#include "network/ice/servers.h"

namespace {

using namespace network::ice;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kBytes = 64 * 1024;
constexpr int kRoundTrips = 20;

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::string pattern(Side side) {
    std::string bytes(kBytes, '\0');
    for (std::size_t i = 0; i < kBytes; ++i) bytes[i] = static_cast<char>((i * 7 + (side == Side::Waiting ? 1 : 2)) % 253);
    return bytes;
}

// Writes `out` and reads `in.size()` bytes at once, within 30 s.
bool exchange(int fd, const std::string& out, std::string& in) {
    std::size_t sent = 0, got = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while ((sent < out.size() || got < in.size()) && Clock::now() < deadline) {
        pollfd one{fd, short(POLLIN | (sent < out.size() ? POLLOUT : 0)), 0};
        ::poll(&one, 1, 100);
        if ((one.revents & POLLOUT) && sent < out.size()) {
            const ssize_t n = ::send(fd, out.data() + sent, std::min<std::size_t>(out.size() - sent, 1024), MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        if (one.revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::recv(fd, in.data() + got, in.size() - got, MSG_DONTWAIT);
            if (n == 0) return false;
            if (n > 0) got += static_cast<std::size_t>(n);
        }
    }
    return sent == out.size() && got == in.size();
}

bool readByte(int fd, char& byte) {
    pollfd one{fd, POLLIN, 0};
    return ::poll(&one, 1, 10000) == 1 && ::recv(fd, &byte, 1, 0) == 1;
}

// The waiting side's round trips, median in milliseconds; the joiner echoes them.
void roundTrips(int fd, Side side) {
    std::vector<double> ms;
    for (int i = 0; i < kRoundTrips; ++i) {
        char byte = static_cast<char>('a' + i);
        const auto sent = Clock::now();
        if (side == Side::Waiting) {
            if (::send(fd, &byte, 1, 0) != 1 || !readByte(fd, byte)) return say("failed\tround trip");
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        } else if (!readByte(fd, byte) || ::send(fd, &byte, 1, 0) != 1) {
            return say("failed\tround trip");
        }
    }
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    say("latency\t" + std::to_string(ms[ms.size() / 2]));
}

void play(const Path& path, Side side) {
    say(std::string("connected\t") + path.address + "\t" + (path.relayed ? "relayed" : "direct"));
    std::string in(kBytes, '\0');
    const bool carried = exchange(path.fd, pattern(side), in);
    say(carried && in == pattern(side == Side::Waiting ? Side::Joining : Side::Waiting) ? "carried" : "failed\tbytes");
    roundTrips(path.fd, side);
    // The lab cuts the path here and times how long the waiting side takes to see it gone.
    if (std::getenv("ICE_DRIVER_HOLD")) {
        say("holding");
        const auto since = Clock::now();
        char byte;
        pollfd one{path.fd, POLLIN, 0};
        while (::poll(&one, 1, 1000) == 0 && Clock::now() - since < std::chrono::seconds(300)) {
        }
        const bool more = ::recv(path.fd, &byte, 1, MSG_DONTWAIT) > 0;
        say(std::string(more ? "byte" : "lost") + "\t" +
            std::to_string(std::chrono::duration<double>(Clock::now() - since).count()));
    }
    // The waiting side ends first; the joiner reads its end, then ends too.
    char byte;
    if (side == Side::Joining) say(readByte(path.fd, byte) ? "failed\tmore bytes" : "ended");
    ::close(path.fd);
    if (side == Side::Waiting) say("closed");
}

Servers serversFrom(const QStringList& args) {
    Servers servers;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const std::string value = args[i + 1].toStdString();
        if (args[i] == QLatin1String("--stun")) {
            if (const auto server = readServer(value)) servers.stun.push_back(*server);
        } else if (args[i] == QLatin1String("--turn")) {
            const char* password = std::getenv("DUPLINCA_RED_TURN_PASSWORD");
            servers.turn = readRelay(value, password ? password : "");
        }
    }
    return servers;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const Side side = args.value(0) == QLatin1String("join") ? Side::Joining : Side::Waiting;
    const Side other = side == Side::Waiting ? Side::Joining : Side::Waiting;
    Link link(side, serversFrom(args));
    QObject::connect(&link, &Link::gathered, [](const Gathered& g) {
        say(g.stunAnswered ? "stun\t" + g.stunAnswered->host + ":" + std::to_string(g.stunAnswered->port) : "stun\tnone");
        say(std::string("relay\t") + (g.relayed ? "yes" : "no"));
        say("offer\t" + offerText(g.ours));
    });
    QObject::connect(&link, &Link::failed, [](const QString& why) {
        say("failed\t" + why.toStdString());
        QCoreApplication::exit(1);
    });
    QObject::connect(&link, &Link::connected, [side](const Path& path) {
        play(path, side);
        QCoreApplication::exit(0);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char bytes[2048];
        const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (n <= 0) return input.setEnabled(false);
        pending.append(bytes, static_cast<std::size_t>(n));
        if (pending.find('\n') == std::string::npos) return;
        const ReadOffer read = readOffer(pending, other);
        pending.clear();
        if (!read.offer) return say("refused\t" + refusalText(read.refusal, other));
        link.connectTo(*read.offer);
    });
    link.gather();
    return QCoreApplication::exec();
}

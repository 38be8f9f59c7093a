// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_discovery.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "serial_line.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace playerlink {

namespace {
// The kernel numbers each kind from 0; more than this many of one kind is not a desktop.
constexpr int kPerKind = 32;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<DeviceNumber> parseDeviceNumber(std::string_view field) {
    const auto colon = field.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == field.size()) return {};
    DeviceNumber n;
    unsigned* part = &n.major;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (i == colon) { part = &n.minor; continue; }
        if (field[i] < '0' || field[i] > '9') return {};
        *part = *part * 10 + unsigned(field[i] - '0');
    }
    return n;
}

std::string deviceName(DeviceNumber n) {
    return std::to_string(n.major) + ":" + std::to_string(n.minor);
}

// The kernel's "type" of a serial port is 0 when no UART answers behind the device node.
bool uartMissing(const std::filesystem::path& sysfsRoot, DeviceNumber n) {
    std::ifstream in(sysfsRoot / "dev" / "char" / deviceName(n) / "type");
    int type = -1;
    return in >> type && type == 0;
}
}  // namespace

std::vector<std::string> serialPortCandidates() {
    std::vector<std::string> candidates;
    for (const char* kind : {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"})
        for (int i = 0; i < kPerKind; ++i) candidates.push_back(kind + std::to_string(i));
    return candidates;
}

std::vector<DeviceNumber> consoleDevices(std::string_view procConsoles) {
    std::vector<DeviceNumber> devices;
    std::istringstream lines{std::string(procConsoles)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string field, last;
        while (fields >> field) last = field;
        if (auto n = parseDeviceNumber(last)) devices.push_back(*n);
    }
    return devices;
}

std::optional<std::string> firstSerialPort(const std::vector<std::string>& candidates,
                                           const PortProbe& probe) {
    const auto consoles = consoleDevices(probe.consoles);
    for (const auto& path : candidates) {
        const auto info = probe.deviceInfo(path);
        if (!info || !info->isCharDevice) continue;
        // A game must never write on the machine's console, so that is decided unopened.
        if (std::find(consoles.begin(), consoles.end(), info->number) != consoles.end()) continue;
        if (uartMissing(probe.sysfsRoot, info->number)) continue;
        if (!probe.mayBeTerminal(path)) continue;
        return path;
    }
    return std::nullopt;
}

#ifndef _WIN32
bool opensAsTerminal(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EBUSY || errno == EPERM;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return terminal;
}

PortProbe systemPortProbe() {
    return {
        .deviceInfo = [](const std::string& path) -> std::optional<DeviceInfo> {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) return std::nullopt;
            return DeviceInfo{.isCharDevice = S_ISCHR(st.st_mode),
                              .number = {::major(st.st_rdev), ::minor(st.st_rdev)}};
        },
        .consoles = readFile("/proc/consoles"),
        .sysfsRoot = "/sys",
        .mayBeTerminal = opensAsTerminal,
    };
}
#endif

PortChoice findFirstSerialPort() {
#ifdef _WIN32
    return {QStringLiteral("COM1"), {}};
#else
    if (auto path = firstSerialPort(serialPortCandidates(), systemPortProbe()))
        return {QString::fromStdString(*path), {}};
    return {{}, noPortMessage()};
#endif
}

}  // namespace playerlink

// SPDX-License-Identifier: GPL-3.0-or-later
#include "port_discovery.h"

#include <algorithm>
#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "game/fields.h"

namespace playerlink {

namespace {
// The kernel numbers each kind from 0; more than this many of one kind is not a desktop.
constexpr int kPerKind = 32;

// A small system file whole, or empty when it cannot be read. Plain stdio: the program's first
// C++ stream would cost the start the set-up of the C++ locales.
std::string readFile(const std::filesystem::path& path) {
#ifdef _WIN32
    const char* const mode = "r";
#else
    const char* const mode = "re";  // close-on-exec: Qt may start a helper program meanwhile
#endif
    std::string text;
    if (std::FILE* f = std::fopen(path.string().c_str(), mode)) {
        char chunk[4096];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, got);
        std::fclose(f);
    }
    return text;
}

// The blank-separated fields of one line.
std::vector<std::string_view> fieldsOf(std::string_view line) { return game::fieldsOf(line, " \t\r"); }

// Calls `each` with the fields of every line of a text.
template <typename Each>
void forEachLine(std::string_view text, Each&& each) {
    while (!text.empty()) {
        const auto end = std::min(text.find('\n'), text.size());
        each(fieldsOf(text.substr(0, end)));
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

std::optional<unsigned> parseNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > 9) return {};
    unsigned n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return {};
        n = n * 10 + unsigned(c - '0');
    }
    return n;
}

std::optional<DeviceNumber> parseDeviceNumber(std::string_view field) {
    const auto colon = field.find(':');
    if (colon == std::string_view::npos) return {};
    const auto major = parseNumber(field.substr(0, colon)), minor = parseNumber(field.substr(colon + 1));
    if (!major || !minor) return {};
    return DeviceNumber{*major, *minor};
}

std::string deviceName(DeviceNumber n) {
    return std::to_string(n.major) + ":" + std::to_string(n.minor);
}

// The kernel's "type" of a serial port is 0 when no UART answers behind the device node.
bool uartMissing(const std::filesystem::path& sysfsRoot, DeviceNumber n) {
    const std::string type = readFile(sysfsRoot / "dev" / "char" / deviceName(n) / "type");
    const auto fields = fieldsOf(std::string_view(type).substr(0, type.find('\n')));
    return fields.size() == 1 && parseNumber(fields[0]) == 0u;
}

// A line of /proc/tty/drivers: name, node, major, minor or first-last minors, type.
std::optional<KernelView> driverView(const std::vector<std::string_view>& fields, DeviceNumber n) {
    if (fields.size() < 5) return {};
    const std::string_view minors = fields[fields.size() - 2], type = fields.back();
    const auto dash = minors.find('-');
    const auto first = parseNumber(minors.substr(0, dash));
    const auto last = dash == std::string_view::npos ? first : parseNumber(minors.substr(dash + 1));
    if (parseNumber(fields[fields.size() - 3]) != n.major || !first || !last || n.minor < *first || n.minor > *last)
        return {};
    // The console's own drivers (the virtual terminals, /dev/tty, /dev/console) are no line.
    if (type == "console" || type.starts_with("system")) return KernelView::NoTerminal;
    return KernelView::Terminal;
}
}  // namespace

KernelView kernelView(DeviceNumber number, std::string_view ttyDrivers, const std::filesystem::path& sysfsRoot) {
    std::optional<KernelView> view;
    forEachLine(ttyDrivers, [&](const std::vector<std::string_view>& fields) {
        if (!view) view = driverView(fields, number);
    });
    if (view) return *view;
    if (!ttyDrivers.empty()) return KernelView::NoTerminal;  // the list of every terminal driver
    std::error_code error;
    const auto device = sysfsRoot / "dev" / "char" / deviceName(number);
    const auto subsystem = std::filesystem::read_symlink(device / "subsystem", error);
    if (error) return KernelView::Unknown;
    return subsystem.filename() == "tty" ? KernelView::Terminal : KernelView::NoTerminal;
}

std::vector<std::string> serialPortCandidates() {
    std::vector<std::string> candidates;
    for (const char* kind : {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"})
        for (int i = 0; i < kPerKind; ++i) candidates.push_back(kind + std::to_string(i));
    return candidates;
}

std::vector<DeviceNumber> consoleDevices(std::string_view procConsoles) {
    std::vector<DeviceNumber> devices;
    forEachLine(procConsoles, [&](const std::vector<std::string_view>& fields) {
        if (fields.empty()) return;
        if (auto n = parseDeviceNumber(fields.back())) devices.push_back(*n);
    });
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
        // Deciding unopened spares the line a pulse of DTR: every open of a serial port raises it.
        switch (kernelView(info->number, probe.ttyDrivers, probe.sysfsRoot)) {
        case KernelView::Terminal: return path;
        case KernelView::NoTerminal: continue;
        case KernelView::Unknown: break;
        }
        if (probe.mayBeTerminal(path)) return path;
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
        .ttyDrivers = readFile("/proc/tty/drivers"),
        .sysfsRoot = "/sys",
        .mayBeTerminal = opensAsTerminal,
    };
}
#endif

}  // namespace playerlink

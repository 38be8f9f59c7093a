// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the machine's first serial port without opening a console or probing every device.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace playerlink {

struct DeviceNumber {
    unsigned major = 0, minor = 0;
    friend bool operator==(const DeviceNumber&, const DeviceNumber&) = default;
};

// What stat(2) tells of a path (following links); nullopt when nothing is there.
struct DeviceInfo {
    bool isCharDevice = false;
    DeviceNumber number;
};
using DeviceInfoOf = std::function<std::optional<DeviceInfo>(const std::string& path)>;

// Whether a device, once opened and closed again, may be the port: a terminal, or one that
// would not let us in (busy, or no permission), so that opening it later says why. Asked only
// where the kernel's own descriptions leave the device unknown.
using MayBeTerminal = std::function<bool(const std::string& path)>;

struct PortProbe {
    DeviceInfoOf deviceInfo;
    std::string consoles;                 // the text of /proc/consoles
    std::string ttyDrivers;               // the text of /proc/tty/drivers
    std::filesystem::path sysfsRoot;      // where dev/char/MAJ:MIN/{type,subsystem} live ("/sys")
    MayBeTerminal mayBeTerminal;
};

// What the kernel tells of a device number without opening it.
enum class KernelView {
    Terminal,     // a terminal driver's device that is no console: a serial port or a pty
    NoTerminal,   // some other device, or a console's driver
    Unknown,      // neither /proc/tty/drivers nor sysfs describes it
};
// /proc/tty/drivers first (it lists ptys, which sysfs leaves out), then the device's subsystem
// in sysfs.
KernelView kernelView(DeviceNumber number, std::string_view ttyDrivers, const std::filesystem::path& sysfsRoot);

// /dev/ttyS0.., then /dev/ttyUSB0.., then /dev/ttyACM0..
std::vector<std::string> serialPortCandidates();

// The device numbers in the last column ("MAJ:MIN") of /proc/consoles.
std::vector<DeviceNumber> consoleDevices(std::string_view procConsoles);

// The first candidate that exists, is a character device, is no console, has a UART behind it
// where the kernel describes one, and is a terminal. Only where the kernel cannot tell is a
// candidate opened to ask, and only one that passed the other tests.
std::optional<std::string> firstSerialPort(const std::vector<std::string>& candidates,
                                           const PortProbe& probe);

// The probe of this machine: stat(2), /proc/consoles, /proc/tty/drivers, /sys, and an open
// that asks isatty(3).
PortProbe systemPortProbe();
bool opensAsTerminal(const std::string& path);

}  // namespace playerlink

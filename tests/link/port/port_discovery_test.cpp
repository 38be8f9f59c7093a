// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the first serial port, on fake devices (and the test's own pty) only.
#include "link/port_discovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "link/serial_line.h"
#include "pty_pair.h"

namespace {

using playerlink::DeviceInfo;
using playerlink::DeviceNumber;

// None of these paths exists: a fault that reached the real system would find nothing.
const std::string S0 = "/nonexistent-duplinca/ttyS0", S1 = "/nonexistent-duplinca/ttyS1",
                  USB0 = "/nonexistent-duplinca/ttyUSB0", ACM0 = "/nonexistent-duplinca/ttyACM0";

DeviceInfo chr(unsigned major, unsigned minor) { return {.isCharDevice = true, .number = {major, minor}}; }
const DeviceInfo regularFile{.isCharDevice = false, .number = {8, 1}};

// The kernel's list of terminal drivers, as on a machine with a USB adapter and a modem.
const std::string kDrivers = "/dev/tty             /dev/tty        5       0 system:/dev/tty\n"
                             "/dev/console         /dev/console    5       1 system:console\n"
                             "serial               /dev/ttyS       4 64-95 serial\n"
                             "pty_slave            /dev/pts      136 0-1048575 pty:slave\n"
                             "usbserial            /dev/ttyUSB   188 0-511 serial\n"
                             "acm                  /dev/ttyACM   166 0-255 serial\n"
                             "unknown              /dev/tty        4 1-63 console\n";

struct DiscoveryCase {
    const char* name;
    std::map<std::string, DeviceInfo> devices;  // what stat says; absent: no such file
    std::set<std::string> terminals;            // what opens as a terminal
    std::optional<std::string> expected;
    std::vector<std::string> opened;            // the only candidates that may be opened
    std::string drivers;                        // /proc/tty/drivers; empty where unreadable
    std::map<std::string, std::string> subsystems = {};  // sysfs: device number to subsystem
    friend void PrintTo(const DiscoveryCase& c, std::ostream* os) { *os << c.name; }
};

class Discovery : public ::testing::TestWithParam<DiscoveryCase> {
protected:
    void SetUp() override {
        // The kernel's view: ttyS1 has no UART behind it, the USB adapter has one.
        writeType("4:65", "0\n");
        writeType("188:0", "4\n");
        for (const auto& [device, subsystem] : GetParam().subsystems) {
            const auto dir = m_sysfs / "dev" / "char" / device;
            std::filesystem::create_directories(dir);
            std::filesystem::create_directory_symlink("../../../class/" + subsystem, dir / "subsystem");
        }
    }
    void TearDown() override { std::filesystem::remove_all(m_sysfs); }

    void writeType(const std::string& device, const std::string& type) {
        const auto dir = m_sysfs / "dev" / "char" / device;
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "type") << type;
    }

    // A directory of its own, not under another: a parameterised test's name holds a '/'.
    std::filesystem::path m_sysfs = std::filesystem::temp_directory_path() /
        ("duplinca-sysfs-" + std::to_string(::getpid()) + "-" + GetParam().name);
};

TEST_P(Discovery, TakesTheFirstUsablePortAndOpensNoConsole) {
    const auto& c = GetParam();
    std::vector<std::string> opened;
    const playerlink::PortProbe probe{
        .deviceInfo = [&](const std::string& path) -> std::optional<DeviceInfo> {
            const auto it = c.devices.find(path);
            return it == c.devices.end() ? std::nullopt : std::optional(it->second);
        },
        .consoles = "ttyS0                -W- (EC  p a)    4:64\n"
                    "tty0                 -WU (E     )    4:1\n",
        .ttyDrivers = c.drivers,
        .sysfsRoot = m_sysfs,
        .mayBeTerminal = [&](const std::string& path) { opened.push_back(path); return c.terminals.count(path) > 0; },
    };
    EXPECT_EQ(playerlink::firstSerialPort({S0, S1, USB0, ACM0}, probe), c.expected);
    EXPECT_EQ(opened, c.opened);
}

INSTANTIATE_TEST_SUITE_P(Port, Discovery, ::testing::Values(
    // Where the kernel names the drivers, nothing is opened to ask.
    DiscoveryCase{"ConsoleOnTtyS0AndNoUartBehindTtyS1", {{S0, chr(4, 64)}, {S1, chr(4, 65)}, {USB0, chr(188, 0)}},
                  {}, USB0, {}, kDrivers},
    DiscoveryCase{"MissingAndNotACharacterDevice", {{S1, regularFile}, {ACM0, chr(166, 0)}}, {}, ACM0, {}, kDrivers},
    DiscoveryCase{"PtyBoundOverTtyS0IsTaken", {{S0, chr(136, 3)}, {S1, chr(4, 65)}}, {}, S0, {}, kDrivers},
    DiscoveryCase{"NeitherDevNullNorAVirtualTerminalNorDevConsole",
                  {{S0, chr(1, 3)}, {S1, chr(4, 7)}, {USB0, chr(5, 1)}}, {S0, S1, USB0}, std::nullopt, {}, kDrivers},
    DiscoveryCase{"OnlyConsoles", {{S0, chr(4, 64)}, {S1, chr(4, 1)}}, {S0, S1}, std::nullopt, {}, kDrivers},
    DiscoveryCase{"NothingAtAll", {}, {}, std::nullopt, {}, kDrivers},
    // Without the list, sysfs tells a terminal by its subsystem (it knows no ptys).
    DiscoveryCase{"SysfsTellsWithoutTheDriverList", {{S0, chr(1, 3)}, {USB0, chr(188, 0)}}, {S0}, USB0, {}, "",
                  {{"1:3", "mem"}, {"188:0", "tty"}}},
    // Where neither tells, the candidate is opened once to ask; consoles still never are.
    DiscoveryCase{"PtyUnknownToTheKernelIsOpened", {{S0, chr(4, 64)}, {S1, chr(136, 3)}}, {S0, S1}, S1, {S1}, ""},
    DiscoveryCase{"DevNullUnknownToTheKernelIsOpened", {{S0, chr(1, 3)}}, {}, std::nullopt, {S0}, ""},
    DiscoveryCase{"NotATerminalThenAUsbAdapter", {{S0, chr(4, 66)}, {USB0, chr(188, 0)}}, {USB0}, USB0, {S0, USB0},
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DiscoveryConsoles, ReadsTheDeviceColumnOfEveryLine) {
    EXPECT_EQ(playerlink::consoleDevices("ttyS0                -W- (EC  p a)    4:64\n"
                                         "ttyUSB0              -W- (E  p  )  188:0  \n"
                                         "\n"
                                         "garbage line\n"
                                         "ttyX -W- 4:x\n"
                                         "ttyAMA0\t-W- (EC p a)\t204:64"),
              (std::vector<DeviceNumber>{{4, 64}, {188, 0}, {204, 64}}));
}

TEST(DiscoveryCandidates, SerialThenUsbThenAcmEachFromZero) {
    const auto candidates = playerlink::serialPortCandidates();
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), "/dev/ttyS0");
    EXPECT_EQ(candidates[1], "/dev/ttyS1");
    const auto usb = std::find(candidates.begin(), candidates.end(), "/dev/ttyUSB0");
    const auto acm = std::find(candidates.begin(), candidates.end(), "/dev/ttyACM0");
    EXPECT_LT(usb, acm);
    EXPECT_NE(acm, candidates.end());
}

// This machine's own probe, handed only paths the test owns.
TEST(DiscoverySystemProbe, TakesAPtyAndPassesOverDevNull) {
    ptytest::PtyPair pty;
    ASSERT_FALSE(pty.slavePath().empty());
    EXPECT_TRUE(playerlink::opensAsTerminal(pty.slavePath()));
    EXPECT_FALSE(playerlink::opensAsTerminal("/dev/null"));
    // This kernel tells both apart unopened.
    const auto probe = playerlink::systemPortProbe();
    EXPECT_EQ(playerlink::kernelView(probe.deviceInfo(pty.slavePath())->number, probe.ttyDrivers, probe.sysfsRoot),
              playerlink::KernelView::Terminal);
    EXPECT_EQ(playerlink::kernelView({1, 3}, probe.ttyDrivers, probe.sysfsRoot), playerlink::KernelView::NoTerminal);
    const std::string missing = "/nonexistent-duplinca/ttyS0";
    EXPECT_EQ(playerlink::firstSerialPort({missing, "/dev/null", pty.slavePath()}, playerlink::systemPortProbe()),
              pty.slavePath());
    EXPECT_EQ(playerlink::firstSerialPort({missing, "/dev/null"}, playerlink::systemPortProbe()), std::nullopt);
}

}  // namespace

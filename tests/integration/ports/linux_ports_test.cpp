// Port discovery on this machine, through libserialport and real devices.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "device/port_table.h"
#include "platform/linux/device_holders.h"
#include "platform/linux/linux_port_platform.h"
#include "platform/linux/linux_serial_port.h"
#include "platform/linux/simulated_usb.h"
#include "ports/serial_ports.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

namespace skylift {
namespace {

using test::PtyPair;

const SerialPortInfo* FindPath(const SerialPortList& list, const std::string& path) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const SerialPortInfo& p) { return p.strDevicePath == path; });
    return it == list.end() ? nullptr : &*it;
}

TEST(LinuxPortDiscovery, EnumeratesThisMachineWithoutError) {
    if (!std::filesystem::is_directory("/sys/class/tty"))
        GTEST_SKIP() << "no /sys/class/tty here (a container or a chroot): nothing to list";
    const PortTable empty;
    LinuxPortPlatform platform{empty};
    SerialPortList list;
    ASSERT_NO_THROW(EnumerateSerialPorts(platform, list, false));
    std::set<std::string> names;
    for (const SerialPortInfo& port : list) {
        SCOPED_TRACE(port.strDevicePath);
        EXPECT_TRUE(PortTable::NumberInName(port.strPortName).has_value()) << port.strPortName;
        EXPECT_TRUE(names.insert(port.strPortName).second) << "names are unique";
        EXPECT_NE(port.strFriendlyName.find(" (" + port.strPortName + ")"), std::string::npos);
        EXPECT_FALSE(port.strDescription.empty());
    }
    SerialPortList available;
    ASSERT_NO_THROW(EnumerateSerialPorts(platform, available, true));
    EXPECT_LE(available.size(), list.size());
}

// A container or a chroot without /sys: the listing says so, and the port
// table's entries still stand.
TEST(LinuxPortDiscovery, WithoutTheTtyClassFolderTheListingSaysSoPlainly) {
    test::TempDir dir;
    const PortTable empty;
    LinuxPortPlatform bare{empty, dir.path() / "class" / "tty"};
    SerialPortList list;
    std::string thrown;
    try {
        EnumerateSerialPorts(bare, list, false);
    } catch (const std::string& text) {
        thrown = text;
    }
    EXPECT_EQ(thrown, "Could not list the serial devices (err=2): this system has no " +
                          (dir.path() / "class" / "tty").string() +
                          " (a container or a chroot without /sys), where Linux lists its "
                          "serial devices; name the logger's port with --port.");

    PtyPair pty;
    ASSERT_FALSE(pty.name().empty()) << "openpty failed";
    PortTable table;
    table.Enter(pty.name());
    LinuxPortPlatform entered{table, dir.path() / "class" / "tty"};
    ASSERT_NO_THROW(EnumerateSerialPorts(entered, list, false));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].strDevicePath, pty.name());
}

TEST(LinuxPortDiscovery, ListsAPseudoTerminalEnteredInThePortTable) {
    PtyPair pty;
    ASSERT_FALSE(pty.name().empty()) << "openpty failed";
    test::TempDir dir;
    const std::string link = (dir.path() / "logger").string();
    std::filesystem::create_symlink(pty.name(), link);

    PortTable table;
    table.Set(21, pty.name());
    table.Set(22, link);
    table.Set(23, (dir.path() / "gone").string());  // no such device: not listed
    LinuxPortPlatform platform{table};

    SerialPortList list;
    ASSERT_NO_THROW(EnumerateSerialPorts(platform, list, true));
    const SerialPortInfo* port = FindPath(list, pty.name());
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->strPortName, "COM21");
    EXPECT_EQ(port->strFriendlyName, pty.name() + " (COM21)");
    EXPECT_EQ(port->strDescription, pty.name());
    EXPECT_EQ(port->bUsb, 0);
    const SerialPortInfo* linked = FindPath(list, link);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->strPortName, "COM22");
    EXPECT_EQ(FindPath(list, (dir.path() / "gone").string()), nullptr);
    EXPECT_LT(port, linked) << "port number order";
}

TEST(LinuxPortDiscovery, APortLockedByAnotherUserIsLeftOutWhenBusyPortsAreSkipped) {
    PtyPair pty;
    ASSERT_FALSE(pty.name().empty()) << "openpty failed";
    PortTable table;
    table.Set(20, pty.name());
    LinuxPortPlatform platform{table};

    const int holder = ::open(pty.name().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    SerialPortList list;
    EnumerateSerialPorts(platform, list, true);
    EXPECT_EQ(FindPath(list, pty.name()), nullptr);
    EnumerateSerialPorts(platform, list, false);
    EXPECT_NE(FindPath(list, pty.name()), nullptr);

    ::close(holder);
    EnumerateSerialPorts(platform, list, true);
    EXPECT_NE(FindPath(list, pty.name()), nullptr) << "the test itself released the port";
}

TEST(LinuxPortDiscovery, OnlyTheUsersEntriesAreMarkedEntered) {
    PtyPair entered;
    PtyPair numbered;
    ASSERT_FALSE(entered.name().empty() || numbered.name().empty()) << "openpty failed";
    PortTable table;
    table.Set(19, numbered.name());
    std::string error;
    ASSERT_TRUE(table.ApplyOverrides("COM18=" + entered.name(), &error)) << error;
    LinuxPortPlatform platform{table};
    const auto devices = platform.ListSerialDevices();
    ASSERT_TRUE(devices.has_value());
    int seen = 0;
    for (const LinuxSerialDevice& device : *devices) {
        if (device.devicePath == entered.name()) {
            EXPECT_TRUE(device.entered);
            ++seen;
        } else if (device.devicePath == numbered.name()) {
            EXPECT_FALSE(device.entered);
            ++seen;
        }
    }
    EXPECT_EQ(seen, 2);
}

// A child process that holds a device open and locked until it is killed.
class DeviceHolder {
  public:
    explicit DeviceHolder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const char held = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            if (::write(ready[1], &held, 1) != 1) ::_exit(1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char held = 'n';
        if (m_pid < 0 || ::read(ready[0], &held, 1) != 1) held = 'n';
        ::close(ready[0]);
        m_holding = held == 'y';
    }
    ~DeviceHolder() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;

    bool holding() const { return m_holding; }
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

// Once open, a failed set-up or write keeps the system's reason.
TEST(LinuxSerialPortOpen, AFailureOnAnOpenPortKeepsTheSystemsReason) {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    const PortTable table;
    LinuxSerialPort serial{table};
    const PortHandle port = serial.Open(name);
    ASSERT_NE(port, kInvalidPortHandle);
    EXPECT_TRUE(serial.ConfigureLine(port, 115200));
    EXPECT_FALSE(serial.ConfigureLine(port, 12345));
    EXPECT_EQ(serial.DescribeLastFailure(),
              "set up " + std::string(name) + ": " + std::strerror(EINVAL));

    // The other end gone, as a logger unplugged.
    ::close(master);
    std::uint8_t buffer[16] = {};
    std::uint32_t count = 0;
    EXPECT_FALSE(serial.Write(port, buffer, sizeof buffer, &count));
    EXPECT_EQ(serial.DescribeLastFailure(),
              "write " + std::string(name) + ": " + std::strerror(EIO));
    serial.Close(port);
}

TEST(LinuxSerialPortOpen, AFailedOpenSaysWhyAndWhatToDo) {
    PtyPair pty;
    ASSERT_FALSE(pty.name().empty()) << "openpty failed";
    test::TempDir dir;
    const std::string file = dir.Write("image.bin", "not a device");
    PortTable table;
    table.Set(4, (dir.path() / "unplugged").string());
    LinuxSerialPort serial{table};
    EXPECT_EQ(serial.DescribeLastOpenFailure(), "") << "nothing failed yet";

    EXPECT_EQ(serial.Open("COM4"), kInvalidPortHandle);
    EXPECT_EQ(serial.DescribeLastOpenFailure(),
              "cannot open " + (dir.path() / "unplugged").string() +
                  ": no such device. The logger was unplugged, or the path is wrong (skylift "
                  "ports lists the serial ports).");
    EXPECT_EQ(serial.Open("COM5"), kInvalidPortHandle);
    EXPECT_NE(serial.DescribeLastOpenFailure().find("cannot open COM5: no such device."),
              std::string::npos);
    EXPECT_EQ(serial.Open(file), kInvalidPortHandle);
    EXPECT_EQ(serial.DescribeLastOpenFailure(), "cannot open " + file + ": not a serial device.");

    DeviceHolder holder(pty.name());
    ASSERT_TRUE(holder.holding());
    EXPECT_EQ(serial.Open(pty.name()), kInvalidPortHandle);
    const std::string busy = serial.DescribeLastOpenFailure();
    EXPECT_NE(busy.find("cannot open " + pty.name() + ": another program is using it ("),
              std::string::npos)
        << busy;
    EXPECT_NE(busy.find("(pid " + std::to_string(holder.pid()) + ")"), std::string::npos) << busy;
    EXPECT_EQ(DescribeDeviceHolders(pty.name()).find(std::to_string(::getpid()) + ")"),
              std::string::npos)
        << "the asking process is no holder";
}

}  // namespace
}  // namespace skylift

namespace skylift {
namespace {

// The records folder of a test: XDG_RUNTIME_DIR pointed at a private folder.
class SimulatedUsbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old != nullptr) m_old = old;
        ::setenv("XDG_RUNTIME_DIR", m_runtime.path().c_str(), 1);
    }
    void TearDown() override {
        if (m_old) {
            ::setenv("XDG_RUNTIME_DIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("XDG_RUNTIME_DIR");
        }
    }
    std::string SerialListed(const std::string& devicePath, int number) {
        PortTable table;
        table.Set(number, devicePath);
        LinuxPortPlatform platform{table};
        SerialPortList list;
        EnumerateSerialPorts(platform, list, false);
        const auto it = std::find_if(list.begin(), list.end(), [&](const SerialPortInfo& p) {
            return p.strDevicePath == devicePath;
        });
        return it == list.end() ? "(not listed)" : it->strSerialNumber;
    }
    test::TempDir m_runtime;
    std::optional<std::string> m_old;
};

TEST_F(SimulatedUsbTest, APublishedSerialNumberIsListedForItsTerminalOnly) {
    test::PtyPair pty;
    ASSERT_FALSE(pty.name().empty());
    std::string error;
    ASSERT_TRUE(PublishSimulatedUsbSerial(pty.name(), "SIM-A", error)) << error;
    EXPECT_EQ(SerialListed(pty.name(), 21), "SIM-A");
    const std::string link = (m_runtime.path() / "logger").string();
    std::filesystem::create_symlink(pty.name(), link);
    EXPECT_EQ(SerialListed(link, 22), "SIM-A") << "a link to the terminal is followed";

    // A record older than the terminal was left by an earlier one of its number.
    const std::string record = (SimulatedUsbFolder() / ("pts-" + pty.name().substr(9))).string();
    const timespec old[2] = {{1, 0}, {1, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, record.c_str(), old, 0), 0);
    EXPECT_EQ(SerialListed(pty.name(), 21), "");

    // A folder others may write to is not trusted.
    ASSERT_TRUE(PublishSimulatedUsbSerial(pty.name(), "SIM-A", error)) << error;
    std::filesystem::permissions(SimulatedUsbFolder(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    EXPECT_EQ(SerialListed(pty.name(), 21), "");
    std::filesystem::permissions(SimulatedUsbFolder(), std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    WithdrawSimulatedUsbSerial(pty.name());
    EXPECT_EQ(SerialListed(pty.name(), 21), "");

    EXPECT_FALSE(PublishSimulatedUsbSerial("/dev/ttyUSB0", "SIM-A", error));
    EXPECT_FALSE(PublishSimulatedUsbSerial(pty.name(), "two words", error));
}

// A record with a bus and device address: listed as a real bridge's USB
// location, in the form every port's is told.
TEST_F(SimulatedUsbTest, AUsbAddressIsListedAsTheBridgesLocation) {
    test::PtyPair pty;
    ASSERT_FALSE(pty.name().empty());
    std::string error;
    ASSERT_TRUE(PublishSimulatedUsb(pty.name(), "SIM-A", "1.5", error)) << error;
    PortTable table;
    table.Set(21, pty.name());
    LinuxPortPlatform platform{table};
    SerialPortList list;
    EnumerateSerialPorts(platform, list, false);
    const auto it = std::find_if(list.begin(), list.end(), [&](const SerialPortInfo& port) {
        return port.strDevicePath == pty.name();
    });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->strSerialNumber, "SIM-A");
    EXPECT_EQ(it->strUsbLocation, "bus 1, device 5");
    for (const char* refused : {"1", "0.5", "1.128", "256.1", "1.5.7", "a.b", "1.05x"})
        EXPECT_FALSE(PublishSimulatedUsb(pty.name(), "SIM-A", refused, error)) << refused;
    const struct {
        const char* text;
        bool read;
    } records[] = {
        {"usb-serial SIM-A\nusb-address 1.5\n", true},
        {"usb-serial SIM-A\nusb-address 1.5", false},
        {"usb-serial SIM-A\nusb-address 1.5\nmore\n", false},
        {"usb-serial SIM-A\nother 1.5\n", false},
    };
    for (const auto& record : records)
        EXPECT_EQ(ParseSimulatedUsb(record.text).has_value(), record.read) << record.text;
    WithdrawSimulatedUsbSerial(pty.name());
}

}  // namespace
}  // namespace skylift

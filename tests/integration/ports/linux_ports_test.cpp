// Port discovery on this machine, through libserialport and real devices.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "device/port_table.h"
#include "platform/linux/linux_port_platform.h"
#include "ports/serial_ports.h"
#include "support/temp_dir.h"

namespace skylift {
namespace {

// A pseudo-terminal pair, closed at the end of the test.
class Pty {
  public:
    Pty() {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0) m_name = name;
    }
    ~Pty() {
        if (m_master >= 0) ::close(m_master);
        if (m_slave >= 0) ::close(m_slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    const std::string& name() const { return m_name; }

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};

const SerialPortInfo* FindPath(const SerialPortList& list, const std::string& path) {
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const SerialPortInfo& p) { return p.strDevicePath == path; });
    return it == list.end() ? nullptr : &*it;
}

TEST(LinuxPortDiscovery, EnumeratesThisMachineWithoutError) {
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

TEST(LinuxPortDiscovery, ListsAPseudoTerminalEnteredInThePortTable) {
    Pty pty;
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
    Pty pty;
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

}  // namespace
}  // namespace skylift

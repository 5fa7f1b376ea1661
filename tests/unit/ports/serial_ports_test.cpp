// The entry of port discovery: strategy choice, availability filter, clean-up.

#include "ports/serial_ports.h"

#include <gtest/gtest.h>

#include <system_error>

#include "support/fake_port_platform.h"

namespace skylift {
namespace {

using test::FakePortPlatform;

SerialPortInfo ListedPort(std::string path, std::string name, std::string friendly = "",
                          std::string description = "") {
    SerialPortInfo port;
    port.strDevicePath = std::move(path);
    port.strPortName = std::move(name);
    port.strFriendlyName = std::move(friendly);
    port.strDescription = std::move(description);
    return port;
}

TEST(EnumerateSerialPorts, VersionFailureEmptiesTheListAndThrowsTheCode) {
    FakePortPlatform platform;
    platform.machine = FakePortPlatform::Machine::Windows;
    platform.version.reset();
    platform.versionError = 0x7A;
    SerialPortList list = {ListedPort("x", "COM9")};
    try {
        EnumerateSerialPorts(platform, list, false);
        FAIL() << "no throw";
    } catch (const std::string& text) {
        EXPECT_EQ(text, "Could not get OS version. (err=7a)");
    }
    EXPECT_TRUE(list.empty());
}

TEST(EnumerateSerialPorts, OldNtProbesComOneToSixteenInOrder) {
    FakePortPlatform platform;
    platform.machine = FakePortPlatform::Machine::Windows;
    platform.version = OsVersion{4, 0, kPlatformWin32Nt};
    SerialPortList list;
    EnumerateSerialPorts(platform, list, false);
    ASSERT_EQ(list.size(), 16u);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string name = "COM" + std::to_string(i + 1);
        EXPECT_EQ(list[i].strPortName, name);
        EXPECT_EQ(list[i].strDevicePath, "\\\\.\\" + name);
        EXPECT_EQ(list[i].strFriendlyName, name);
        EXPECT_EQ(list[i].strDescription, name);
        EXPECT_EQ(list[i].bUsb, 0);
    }
    EXPECT_TRUE(platform.openedPaths.empty()) << "no availability test without bSkipBusy";
    EXPECT_EQ(platform.setsCreated(), 0);
}

// Which strategy each version reaches, seen by the facility it asks.
TEST(EnumerateSerialPorts, VersionPicksTheStrategy) {
    struct Case {
        std::optional<OsVersion> version;  // nothing: a Linux machine
        const char* expected;              // "setupapi", "number", "registry", "linux"
    };
    const Case cases[] = {
        {OsVersion{5, 0, kPlatformWin32Nt}, "setupapi"},
        {OsVersion{10, 0, kPlatformWin32Nt}, "setupapi"},
        {OsVersion{4, 0, kPlatformWin32Nt}, "number"},
        {OsVersion{3, 51, kPlatformWin32Nt}, "number"},
        {OsVersion{4, 10, kPlatformWin32Windows}, "registry"},
        {std::nullopt, "linux"},
    };
    for (const Case& c : cases) {
        FakePortPlatform platform;
        platform.machine =
            c.version ? FakePortPlatform::Machine::Windows : FakePortPlatform::Machine::Linux;
        if (c.version) platform.version = c.version;
        platform.usbClassError = 5;      // SetupAPI throws
        platform.linuxListError = 0x13;  // the Linux listing throws
        // The registry has no "Enum": the walk throws.
        SerialPortList list;
        std::string thrown;
        try {
            EnumerateSerialPorts(platform, list, false);
        } catch (const std::string& text) {
            thrown = text;
        }
        const std::string expected = c.expected;
        const std::string seen = thrown == "SetupDiGetClassDevs failed. (err=5)" ? "setupapi"
                                 : thrown == "Could not read from HKLM\\Enum"    ? "registry"
                                 : thrown == "Could not list the serial devices (err=13): " +
                                                 std::generic_category().message(0x13) + "."
                                     ? "linux"
                                 : thrown.empty() && list.size() == 16u ? "number"
                                                                        : thrown;
        EXPECT_EQ(seen, c.expected)
            << (c.version ? c.version->major : 0) << "." << (c.version ? c.version->minor : 0);
    }
}

TEST(EnumerateSerialPorts, BusyPortsAreRemovedAndTheNextOnesMoveUp) {
    FakePortPlatform platform;
    platform.machine = FakePortPlatform::Machine::Windows;
    platform.version = OsVersion{4, 0, kPlatformWin32Nt};
    platform.busyPaths = {"\\\\.\\COM2", "\\\\.\\COM3", "\\\\.\\COM16"};
    SerialPortList list;
    EnumerateSerialPorts(platform, list, true);
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list[0].strPortName, "COM1");
    EXPECT_EQ(list[1].strPortName, "COM4");
    EXPECT_EQ(list[1].strFriendlyName, "COM4") << "survivors are cleaned up";
    EXPECT_EQ(list.back().strPortName, "COM15");
    EXPECT_EQ(platform.openedPaths.size(), 16u) << "every entry tested exactly once";
}

TEST(EnumerateSerialPorts, LinuxDevicesAreNamedLikeWindowsUsbPorts) {
    FakePortPlatform platform;
    platform.linuxDevices = {
        {"/dev/ttyUSB0", "COM3", true, "GPS USB Serial Interface Driver", "CP2102 bridge"},
        {"/dev/ttyS0", "COM1", false, "", "ttyS0"},
        {"/dev/pts/4", "COM7", false, "", ""},
        {"/dev/ttyACM0", "", true, "Modem", ""},
    };
    SerialPortList list;
    EnumerateSerialPorts(platform, list, false);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].strDevicePath, "/dev/ttyUSB0");
    EXPECT_EQ(list[0].strPortName, "COM3");
    EXPECT_EQ(list[0].strFriendlyName, "GPS USB Serial Interface Driver (COM3)");
    EXPECT_EQ(list[0].strDescription, "CP2102 bridge");
    EXPECT_EQ(list[0].bUsb, 1);
    EXPECT_EQ(list[1].strFriendlyName, "ttyS0 (COM1)");
    EXPECT_EQ(list[1].strDescription, "ttyS0");
    EXPECT_EQ(list[1].bUsb, 0);
    EXPECT_EQ(list[2].strFriendlyName, "/dev/pts/4 (COM7)");
    EXPECT_EQ(list[2].strDescription, "/dev/pts/4");
    EXPECT_EQ(list[3].strFriendlyName, "Modem") << "no number, no parentheses";
}

TEST(EnumerateSerialPorts, LinuxBusyDevicesAreFilteredToo) {
    FakePortPlatform platform;
    platform.linuxDevices = {{"/dev/ttyUSB0", "COM1", true, "A", ""},
                             {"/dev/ttyUSB1", "COM2", true, "B", ""}};
    platform.busyPaths = {"/dev/ttyUSB0"};
    SerialPortList list;
    EnumerateSerialPorts(platform, list, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].strPortName, "COM2");
}

TEST(CleanUpPortNames, Rules) {
    struct Case {
        SerialPortInfo in;
        std::string friendly;
        std::string description;
    };
    const Case cases[] = {
        {ListedPort("p", "COM5", "GPS USB Serial Interface Driver (COM5)"),
         "GPS USB Serial Interface Driver (COM5)", "GPS USB Serial Interface Driver"},
        {ListedPort("p", "COM5"), "COM5", "COM5"},
        {ListedPort("p", ""), "", ""},
        // " (" at the start is no suffix.
        {ListedPort("p", "COM2", " (COM2)"), " (COM2)", " (COM2)"},
        // The first ")" is not the last character.
        {ListedPort("p", "COM2", "Port (COM2) (x)"), "Port (COM2) (x)", "Port (COM2) (x)"},
        {ListedPort("p", "COM2", "Port (COM2) "), "Port (COM2) ", "Port (COM2) "},
        {ListedPort("p", "COM2", "Port (COM2"), "Port (COM2", "Port (COM2"},
        // A ")" before the " (": the first ")" is not the last character.
        {ListedPort("p", "COM2", "a) b (c)"), "a) b (c)", "a) b (c)"},
        // Cut at the first " (".
        {ListedPort("p", "COM2", "a (b (c)"), "a (b (c)", "a"},
        // A description that was read stays.
        {ListedPort("p", "COM2", "Name (COM2)", "Desc"), "Name (COM2)", "Desc"},
        {ListedPort("p", "COM2", "", "Desc"), "COM2", "Desc"},
    };
    for (const Case& c : cases) {
        SerialPortInfo port = c.in;
        CleanUpPortNames(port);
        EXPECT_EQ(port.strFriendlyName, c.friendly) << c.in.strFriendlyName;
        EXPECT_EQ(port.strDescription, c.description) << c.in.strFriendlyName;
        EXPECT_EQ(port.strPortName, c.in.strPortName);
        EXPECT_EQ(port.strDevicePath, c.in.strDevicePath);
    }
}

}  // namespace
}  // namespace skylift

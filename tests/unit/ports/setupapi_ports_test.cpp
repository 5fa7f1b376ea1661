// Windows 2000 and later: ports among the USB device interfaces.

#include <gtest/gtest.h>

#include "ports/serial_ports.h"
#include "support/fake_port_platform.h"

namespace skylift {
namespace {

using test::FakePortPlatform;
using test::FakeSetupDevice;
using test::kLoggerDriver;

FakeSetupDevice Usb(std::string path, std::string friendly, std::string description,
                    std::string location = "USB\\VID_0E8D Port_#0001.Hub_#0002") {
    return {std::move(path), std::move(location), std::move(friendly), std::move(description)};
}

FakeSetupDevice Bridge(std::string path) {
    FakeSetupDevice device;
    device.path = std::move(path);
    device.location = "CP2102 USB to UART Bridge Controller";
    return device;
}

FakeSetupDevice ComPort(std::optional<std::string> friendly,
                        std::optional<std::string> description) {
    FakeSetupDevice device;
    device.path = "\\\\?\\acpi#pnp0501";
    device.friendlyName = std::move(friendly);
    device.description = std::move(description);
    return device;
}

// Runs the strategy; the text thrown, or empty. Nothing may be left held.
std::string RunSetupApi(FakePortPlatform& platform, SerialPortList& list) {
    std::string thrown;
    try {
        EnumeratePortsSetupApi(platform, list);
    } catch (const std::string& text) {
        thrown = text;
    }
    EXPECT_EQ(platform.openSets(), 0);
    EXPECT_EQ(platform.openBuffers(), 0);
    EXPECT_TRUE(platform.sizesRight());
    return thrown;
}

TEST(EnumeratePortsSetupApi, NoUsbDeviceGivesAnEmptyList) {
    FakePortPlatform platform;
    SerialPortList list;
    EXPECT_EQ(RunSetupApi(platform, list), "");
    EXPECT_TRUE(list.empty());
}

TEST(EnumeratePortsSetupApi, UsbDevicesWithBothNamesAreListed) {
    FakePortPlatform platform;
    platform.usbDevices = {
        Usb("\\\\?\\usb#vid_0e8d#1", kLoggerDriver + " (COM5)", kLoggerDriver),
        Usb("\\\\?\\usb#hub", "Hub", "Generic hub", "Port_#0003.Hub_#0001"),
    };
    SerialPortList list;
    EXPECT_EQ(RunSetupApi(platform, list), "");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].strDevicePath, "\\\\?\\usb#vid_0e8d#1");
    EXPECT_EQ(list[0].strPortName, "");
    EXPECT_EQ(list[0].strFriendlyName, kLoggerDriver + " (COM5)");
    EXPECT_EQ(list[0].strDescription, kLoggerDriver);
    EXPECT_EQ(list[0].bUsb, 1);
    EXPECT_EQ(list[1].bUsb, 0) << "location does not begin with USB";
}

TEST(EnumeratePortsSetupApi, DevicesWithoutReadableNamesAreSkipped) {
    FakePortPlatform platform;
    FakeSetupDevice noLocation = Usb("a", "A", "A");
    noLocation.location.reset();
    FakeSetupDevice noDescription = Usb("b", "B (COM2)", "");
    noDescription.description.reset();
    FakeSetupDevice noFriendly = Usb("c", "", "C");
    noFriendly.friendlyName.reset();
    FakeSetupDevice lowerUsb = Usb("d", "D", "D", "usb port");
    platform.usbDevices = {noLocation, noDescription, noFriendly, lowerUsb};
    SerialPortList list;
    EXPECT_EQ(RunSetupApi(platform, list), "");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].strDevicePath, "d");
    EXPECT_EQ(list[0].bUsb, 0) << "the USB test is case-sensitive";
}

TEST(EnumeratePortsSetupApi, BridgeTakesTheNamesOfTheLastComPortRead) {
    struct Case {
        const char* what;
        std::vector<FakeSetupDevice> comPorts;
        std::optional<std::string> friendly;  // nothing: no entry for the bridges
    };
    FakeSetupDevice unreadableDetail = ComPort("X (COM9)", "X");
    unreadableDetail.detailError = 13;
    FakeSetupDevice enumFails = ComPort("Y (COM8)", "Y");
    enumFails.enumError = 5;
    const Case cases[] = {
        {"one interface",
         {ComPort(kLoggerDriver + " (COM4)", kLoggerDriver)},
         kLoggerDriver + " (COM4)"},
        {"two interfaces",
         {ComPort("First (COM1)", "First"), ComPort(kLoggerDriver + " (COM6)", kLoggerDriver)},
         kLoggerDriver + " (COM6)"},
        {"none", {}, std::nullopt},
        {"last one without description",
         {ComPort("First (COM1)", "First"), ComPort("Second (COM2)", std::nullopt)},
         std::nullopt},
        {"detail fails after a good one", {ComPort("A (COM1)", "A"), unreadableDetail}, "A (COM1)"},
        {"enumeration fails after a good one", {ComPort("B (COM2)", "B"), enumFails}, "B (COM2)"},
        {"first detail fails", {unreadableDetail, ComPort("C (COM3)", "C")}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePortPlatform platform;
        platform.usbDevices = {Bridge("bridge1"), Usb("other", "Other", "Other"),
                               Bridge("bridge2")};
        platform.comPorts = c.comPorts;
        SerialPortList list;
        EXPECT_EQ(RunSetupApi(platform, list), "");
        if (!c.friendly) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].strDevicePath, "other");
            continue;
        }
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].strDevicePath, "bridge1") << "the USB interface path, not the COM port's";
        EXPECT_EQ(list[0].strFriendlyName, *c.friendly);
        EXPECT_EQ(list[0].bUsb, 0) << "CP210 does not begin with USB";
        EXPECT_EQ(list[1].strFriendlyName, "Other");
        EXPECT_EQ(list[2].strDevicePath, "bridge2");
        EXPECT_EQ(list[2].strFriendlyName, *c.friendly);
        EXPECT_EQ(list[2].strDescription, list[0].strDescription);
    }
}

TEST(EnumeratePortsSetupApi, FailuresThrowTheirTextAndReleaseEverything) {
    struct Case {
        const char* what;
        void (*script)(FakePortPlatform&);
        const char* text;
        std::size_t entriesBefore;
    };
    const Case cases[] = {
        {"USB device set", [](FakePortPlatform& p) { p.usbClassError = 0xE000020B; },
         "SetupDiGetClassDevs failed. (err=e000020b)", 0},
        {"USB interface enumeration",
         [](FakePortPlatform& p) {
             p.usbDevices = {Usb("a", "A", "A"), Usb("b", "B", "B")};
             p.usbDevices[1].enumError = 0x3E6;
         },
         "SetupDiEnumDeviceInterfaces failed. (err=3e6)", 1},
        {"USB interface detail",
         [](FakePortPlatform& p) {
             p.usbDevices = {Usb("a", "A", "A"), Usb("b", "B", "B")};
             p.usbDevices[1].detailError = 0x7A;
         },
         "SetupDiGetDeviceInterfaceDetail failed. (err=7a)", 1},
        {"USB path too long for the buffer",
         [](FakePortPlatform& p) { p.usbDevices = {Usb(std::string(257, 'p'), "A", "A")}; },
         "SetupDiGetDeviceInterfaceDetail failed. (err=7a)", 0},
        {"COM port device set",
         [](FakePortPlatform& p) {
             p.usbDevices = {Usb("a", "A", "A"), Bridge("bridge")};
             p.comClassError = 8;
         },
         "SetupDiGetClassDevs failed. (err=8)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePortPlatform platform;
        c.script(platform);
        SerialPortList list;
        EXPECT_EQ(RunSetupApi(platform, list), c.text);
        EXPECT_EQ(list.size(), c.entriesBefore);
    }
}

TEST(EnumerateSerialPorts, AStrategyFailureSkipsFilterAndCleanUp) {
    FakePortPlatform platform;
    platform.machine = FakePortPlatform::Machine::Windows;
    platform.version = OsVersion{5, 1, kPlatformWin32Nt};
    platform.usbDevices = {Usb("a", "A (COM1)", ""), Usb("b", "B", "B")};
    platform.usbDevices[1].detailError = 31;
    SerialPortList list;
    EXPECT_THROW(EnumerateSerialPorts(platform, list, true), std::string);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].strDescription, "");
    EXPECT_TRUE(platform.openedPaths.empty());
    EXPECT_EQ(platform.openSets(), 0);
    EXPECT_EQ(platform.openBuffers(), 0);
}

}  // namespace
}  // namespace skylift

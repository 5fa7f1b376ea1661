// Windows 95, 98 and Me: the walk of HKLM\Enum.

#include <gtest/gtest.h>

#include "ports/serial_ports.h"
#include "support/fake_port_platform.h"

namespace skylift {
namespace {

using test::FakePortPlatform;
using test::FakeRegKey;

FakeRegKey Instance(std::string name, std::optional<std::string> portName,
                    std::optional<std::string> friendly = std::nullopt) {
    FakeRegKey key{std::move(name), {}, {}, 0};
    if (portName) key.values["PORTNAME"] = *portName;
    if (friendly) key.values["FRIENDLYNAME"] = *friendly;
    return key;
}

FakeRegKey Key(std::string name, std::vector<FakeRegKey> subKeys) {
    return FakeRegKey{std::move(name), {}, std::move(subKeys), 0};
}

// HKLM with "Enum" holding the given enumerators.
void SetEnum(FakePortPlatform& platform, std::vector<FakeRegKey> enumerators) {
    platform.localMachine.subKeys = {Key("Enum", std::move(enumerators))};
}

std::string RunWalk(FakePortPlatform& platform, SerialPortList& list) {
    std::string thrown;
    try {
        EnumeratePortsRegistry(platform, list);
    } catch (const std::string& text) {
        thrown = text;
    }
    EXPECT_EQ(platform.openKeys(), 0) << "every key closed";
    return thrown;
}

TEST(EnumeratePortsRegistry, AcceptsSerialPortIdsAndEveryUsbPortsDevice) {
    FakePortPlatform platform;
    SetEnum(platform,
            {Key("ROOT", {Key("*PNP0500", {Instance("0000", "COM1", "Communications Port (COM1)")}),
                          Key("*pnp0501", {Instance("0000", "COM9")}),
                          Key("*PNP0400", {Instance("0000", "LPT1")})}),
             Key("BIOS", {Key("*PNP0501", {Instance("0001", "COM2")})}),
             Key("USBPORTS", {Key("*pnp0501", {Instance("0000", "COM3", "USB (COM3)")}),
                              Key("VID_0E8D", {Instance("0000", "COM4")})}),
             Key("usbports", {Key("VID_1234", {Instance("0000", "COM5")})})});
    SerialPortList list;
    EXPECT_EQ(RunWalk(platform, list), "");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].strPortName, "COM1");
    EXPECT_EQ(list[0].strDevicePath, "\\\\.\\COM1");
    EXPECT_EQ(list[0].strFriendlyName, "Communications Port (COM1)");
    EXPECT_EQ(list[0].strDescription, "");
    EXPECT_EQ(list[0].bUsb, 0);
    EXPECT_EQ(list[1].strPortName, "COM2");
    EXPECT_EQ(list[2].strPortName, "COM3") << "any id under USBPORTS";
    EXPECT_EQ(list[2].bUsb, 1);
    EXPECT_EQ(list[3].strPortName, "COM4");
    EXPECT_EQ(list[3].bUsb, 1);
}

TEST(EnumeratePortsRegistry, InstancesWithoutPortNameYieldNothing) {
    FakePortPlatform platform;
    FakeRegKey tooLong = Instance("0002", std::string(128, 'C'));
    SetEnum(platform, {Key("BIOS", {Key("*PNP0501", {Instance("0000", std::nullopt, "Nameless"),
                                                     Instance("0001", "COM1"), tooLong})})});
    SerialPortList list;
    EXPECT_EQ(RunWalk(platform, list), "");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].strPortName, "COM1");
    EXPECT_EQ(list[0].strFriendlyName, "");
}

TEST(EnumeratePortsRegistry, APortNamedAgainIsReplacedInPlace) {
    FakePortPlatform platform;
    SetEnum(
        platform,
        {Key("BIOS", {Key("*PNP0501", {Instance("0000", "COM1"), Instance("0001", "COM2", "Old"),
                                       Instance("0002", "COM3")})}),
         Key("USBPORTS", {Key("VID", {Instance("0000", "COM2", "New (COM2)"),
                                      Instance("0001", "com3", "Other case")})})});
    SerialPortList list;
    EXPECT_EQ(RunWalk(platform, list), "");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[1].strPortName, "COM2");
    EXPECT_EQ(list[1].strFriendlyName, "New (COM2)");
    EXPECT_EQ(list[1].bUsb, 1) << "every field from the later instance";
    EXPECT_EQ(list[2].strPortName, "COM3");
    EXPECT_EQ(list[3].strPortName, "com3") << "names compare case-sensitively";
}

TEST(EnumeratePortsRegistry, KeysThatCannotBeOpenedThrowWithTheirPath) {
    struct Case {
        const char* what;
        std::vector<std::size_t> failingKey;  // index path below "Enum"; empty: Enum itself
        const char* text;
        std::size_t entriesBefore;
    };
    const Case cases[] = {
        {"Enum", {}, "Could not read from HKLM\\Enum", 0},
        {"enumerator", {1}, "Could not read from HKLM\\Enum\\USBPORTS", 1},
        {"device id", {1, 0}, "Could not read from HKLM\\Enum\\USBPORTS\\VID_0E8D", 1},
        {"instance", {1, 0, 1}, "Could not read from HKLM\\Enum\\...\\0001", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakePortPlatform platform;
        SetEnum(platform,
                {Key("BIOS", {Key("*PNP0501", {Instance("0000", "COM1")})}),
                 Key("USBPORTS",
                     {Key("VID_0E8D", {Instance("0000", "COM3"), Instance("0001", "COM4")})})});
        FakeRegKey* key = &platform.localMachine.subKeys[0];
        for (std::size_t index : c.failingKey) key = &key->subKeys[index];
        key->openError = 5;
        SerialPortList list;
        EXPECT_EQ(RunWalk(platform, list), c.text);
        EXPECT_EQ(list.size(), c.entriesBefore);
    }
}

TEST(EnumeratePortsRegistry, NoEnumeratorsIsNoError) {
    FakePortPlatform platform;
    SetEnum(platform, {});
    SerialPortList list;
    EXPECT_EQ(RunWalk(platform, list), "");
    EXPECT_TRUE(list.empty());
}

TEST(EnumerateSerialPorts, WindowsNinetyEightCleansRegistryNames) {
    FakePortPlatform platform;
    platform.machine = FakePortPlatform::Machine::Windows;
    platform.version = OsVersion{4, 10, kPlatformWin32Windows};
    SetEnum(platform,
            {Key("USBPORTS",
                 {Key("VID", {Instance("0000", "COM5", "GPS USB Serial Interface Driver (COM5)"),
                              Instance("0001", "COM6")})})});
    SerialPortList list;
    EnumerateSerialPorts(platform, list, false);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].strDescription, "GPS USB Serial Interface Driver");
    EXPECT_EQ(list[1].strFriendlyName, "COM6");
    EXPECT_EQ(list[1].strDescription, "COM6");
    EXPECT_EQ(platform.openKeys(), 0);
}

}  // namespace
}  // namespace skylift

// The Windows port platform against the system it runs on (Windows or Wine).

#ifdef _WIN32

#include "platform/win32/win32_port_platform.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ports/serial_ports.h"

namespace skylift {
namespace {

TEST(Win32PortPlatform, EnumeratesThisSystemWithoutError) {
    Win32PortPlatform platform;
    const auto version = platform.GetVersion();
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->platformId, kPlatformWin32Nt);
    SerialPortList list;
    // A machine without serial ports passes as well: the list stays empty and the loop below runs
    // zero times. What is asserted is that enumeration does not throw and that no listed port
    // lacks its device path.
    ASSERT_NO_THROW(EnumerateSerialPorts(platform, list, false));
    for (const SerialPortInfo& port : list) EXPECT_FALSE(port.strDevicePath.empty());
    SerialPortList direct;
    EXPECT_NO_THROW(EnumeratePortsSetupApi(platform, direct));
}

TEST(Win32PortPlatform, DetailBufferCarriesTheHeaderSizeOfThisBuild) {
    Win32PortPlatform platform;
    const DetailBuffer buffer = platform.AllocInterfaceDetail();
    ASSERT_NE(buffer, kNoDetailBuffer);
    std::uint32_t size = 0;
    std::memcpy(&size, reinterpret_cast<const void*>(buffer), sizeof size);
    // SetupAPI wants the fixed size of its detail structure in the first four bytes: a four-byte
    // size plus one char, 5 when packed on 32-bit and padded to 8 on 64-bit. The pointer size
    // picks which one applies.
    EXPECT_EQ(size, sizeof(void*) == 8 ? 8u : 5u);
    platform.FreeInterfaceDetail(buffer);
}

TEST(Win32PortPlatform, RegistryKeysOpenBelowLocalMachine) {
    Win32PortPlatform platform;
    PortRegKey key = 0;
    ASSERT_EQ(platform.OpenRegKey(kHkeyLocalMachine, "Software", &key), 0);
    std::string name;
    // Index 0 relies on Software having at least one subkey.
    EXPECT_EQ(platform.EnumRegKey(key, 0, name), 0);
    EXPECT_FALSE(name.empty());
    platform.CloseRegKey(key);
    // The first key is closed already, so key can be reused; a failed open leaves nothing to
    // close.
    EXPECT_NE(platform.OpenRegKey(kHkeyLocalMachine, "No\\Such\\Key\\Here", &key), 0);
}

TEST(Win32PortPlatform, AMissingPortIsNotAvailable) {
    Win32PortPlatform platform;
    EXPECT_FALSE(platform.CanOpenExclusive("\\\\.\\COM250"));
}

}  // namespace
}  // namespace skylift

#endif

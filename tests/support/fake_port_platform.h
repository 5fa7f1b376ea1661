#pragma once
// A port platform whose answers are scripted by the test. It plays a Linux
// machine or a Windows one; as Windows it hands out device sets, detail buffers
// and registry keys as numbered handles and counts those still open, so a test
// sees what a strategy failed to give back.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ports/port_platform.h"

namespace skylift::test {

// The text the logger's USB driver gives its ports.
inline const std::string kLoggerDriver = "GPS USB Serial Interface Driver";

// One device interface of a SetupAPI class.
struct FakeSetupDevice {
    std::string path;
    std::optional<std::string> location;
    std::optional<std::string> friendlyName;
    std::optional<std::string> description;
    std::uint32_t enumError = 0;    // non-zero: enumerating this index fails with it
    std::uint32_t detailError = 0;  // non-zero: reading its detail fails with it
};

// A registry key with its sub-keys in index order and its string values.
struct FakeRegKey {
    std::string name;
    std::map<std::string, std::string> values;
    std::vector<FakeRegKey> subKeys;
    long openError = 0;  // non-zero: opening this key fails with it
};

class FakePortPlatform : public PortPlatform, public WindowsPortCalls, public LinuxPortListing {
  public:
    enum class Machine { Windows, Linux };
    Machine machine = Machine::Linux;

    // Windows.
    std::optional<OsVersion> version = OsVersion{5, 1, kPlatformWin32Nt};
    std::uint32_t versionError = 87;
    std::uint32_t lastError = 0;

    // SetupAPI: the interfaces of each class, and a failing SetupDiGetClassDevs.
    std::vector<FakeSetupDevice> usbDevices;
    std::vector<FakeSetupDevice> comPorts;
    std::uint32_t usbClassError = 0;
    std::uint32_t comClassError = 0;

    // HKEY_LOCAL_MACHINE, whose sub-key "Enum" the registry walk reads.
    FakeRegKey localMachine{"HKLM", {}, {}, 0};

    // Linux.
    std::vector<LinuxSerialDevice> linuxDevices;
    std::uint32_t linuxListError = 0;  // non-zero: the listing fails with it

    std::vector<std::string> busyPaths;
    std::vector<std::string> openedPaths;  // availability tests, in order

    // Handles still held by the code under test.
    int openSets() const { return static_cast<int>(m_sets.size()); }
    int openBuffers() const { return static_cast<int>(m_buffers.size()); }
    int openKeys() const { return static_cast<int>(m_keys.size()); }
    int setsCreated() const { return m_setsCreated; }
    // Every structure handed in carried its size and zeroed contents.
    bool sizesRight() const { return m_sizesRight; }

    WindowsPortCalls* Windows() override { return machine == Machine::Windows ? this : nullptr; }
    LinuxPortListing* Linux() override { return machine == Machine::Linux ? this : nullptr; }
    std::optional<OsVersion> GetVersion() override;
    std::uint32_t GetLastError() override { return lastError; }
    DeviceSet GetClassDevices(DeviceInterfaceClass cls) override;
    bool EnumDeviceInterface(DeviceSet set, DeviceInterfaceClass cls, std::uint32_t index,
                             DeviceInterfaceData& data) override;
    DetailBuffer AllocInterfaceDetail() override;
    void FreeInterfaceDetail(DetailBuffer buffer) override;
    bool GetInterfaceDetail(DeviceSet set, const DeviceInterfaceData& data, DetailBuffer buffer,
                            DeviceInfoData& info, std::string& devicePath) override;
    bool GetDeviceProperty(DeviceSet set, const DeviceInfoData& info, DeviceProperty property,
                           std::string& text) override;
    void DestroyDeviceSet(DeviceSet set) override;
    long OpenRegKey(PortRegKey parent, const std::string& name, PortRegKey* key) override;
    long EnumRegKey(PortRegKey key, std::uint32_t index, std::string& name) override;
    long QueryRegString(PortRegKey key, const std::string& valueName, std::string& text) override;
    void CloseRegKey(PortRegKey key) override;
    bool CanOpenExclusive(const std::string& path) override;
    std::optional<std::vector<LinuxSerialDevice>> ListSerialDevices() override;

  private:
    const std::vector<FakeSetupDevice>* DevicesOf(DeviceSet set) const;
    const FakeRegKey* KeyOf(PortRegKey key) const;

    std::map<DeviceSet, DeviceInterfaceClass> m_sets;
    std::set<DetailBuffer> m_buffers;
    std::map<PortRegKey, const FakeRegKey*> m_keys;
    std::uintptr_t m_nextHandle = 0x100;
    int m_setsCreated = 0;
    bool m_sizesRight = true;
};

}  // namespace skylift::test

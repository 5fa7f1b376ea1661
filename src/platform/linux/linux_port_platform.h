#pragma once
// Port discovery on Linux: the machine's serial devices through libserialport,
// named COMn by the port table, and the exclusive-open test. The Windows
// facilities do not exist here and fail with ENOSYS.

#include <cstdint>

#include "device/port_table.h"
#include "ports/port_platform.h"

namespace skylift {

class LinuxPortPlatform final : public PortPlatform {
  public:
    // Devices the table does not name get the lowest free numbers, in path order.
    // The table must outlive the platform.
    explicit LinuxPortPlatform(const PortTable& table) : m_table(table) {}
    explicit LinuxPortPlatform(PortTable&&) = delete;

    std::optional<OsVersion> GetVersion() override;
    std::uint32_t GetLastError() override { return m_lastError; }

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

    // open(O_RDWR | O_NOCTTY | O_NONBLOCK) and flock(LOCK_EX | LOCK_NB), closed at once.
    bool CanOpenExclusive(const std::string& devicePath) override;

    // Every character device the table names and every port libserialport lists,
    // in port number order.
    std::optional<std::vector<LinuxSerialDevice>> ListLinuxSerialDevices() override;

  private:
    const PortTable& m_table;  // the caller's, so later entries are seen
    std::uint32_t m_lastError = 0;
};

}  // namespace skylift

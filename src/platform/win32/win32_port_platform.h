#pragma once
// Port discovery on Windows: GetVersionExA, SetupAPI, the registry and CreateFileA.

#include <cstdint>

#include "ports/port_platform.h"

namespace skylift {

class Win32PortPlatform final : public PortPlatform, public WindowsPortCalls {
  public:
    WindowsPortCalls* Windows() override { return this; }
    LinuxPortListing* Linux() override { return nullptr; }

    std::optional<OsVersion> GetVersion() override;
    std::uint32_t GetLastError() override;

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

    bool CanOpenExclusive(const std::string& devicePath) override;
};

}  // namespace skylift

#pragma once
// A port platform whose answers are scripted by the test.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ports/port_platform.h"

namespace skylift::test {

class FakePortPlatform : public PortPlatform {
  public:
    std::optional<OsVersion> version = OsVersion{0, 0, kPlatformPosix};
    std::uint32_t lastError = 0;
    std::vector<PosixSerialDevice> posixDevices;
    std::vector<std::string> busyPaths;

    std::optional<OsVersion> GetVersion() override { return version; }
    std::uint32_t GetLastError() override { return lastError; }
    DeviceSet GetClassDevices(DeviceInterfaceClass) override {
        lastError = 2;
        return kInvalidDeviceSet;
    }
    bool EnumDeviceInterface(DeviceSet, DeviceInterfaceClass, std::uint32_t) override {
        lastError = kErrorNoMoreItems;
        return false;
    }
    bool GetInterfaceDetail(DeviceSet, std::string&) override { return false; }
    bool GetDeviceProperty(DeviceSet, DeviceProperty, std::string&) override { return false; }
    void DestroyDeviceSet(DeviceSet) override {}
    long RegOpenKey(PortRegKey, const std::string&, PortRegKey*) override { return 2; }
    long RegEnumKey(PortRegKey, std::uint32_t, std::string&) override { return kErrorNoMoreItems; }
    long RegQueryString(PortRegKey, const std::string&, std::string&) override { return 2; }
    void RegCloseKey(PortRegKey) override {}
    bool CanOpenExclusive(const std::string& path) override {
        for (const auto& busy : busyPaths)
            if (busy == path) return false;
        return true;
    }
    std::vector<PosixSerialDevice> ListPosixSerialDevices() override { return posixDevices; }
};

}  // namespace skylift::test

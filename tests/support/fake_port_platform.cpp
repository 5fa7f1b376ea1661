#include "support/fake_port_platform.h"

#include <algorithm>

namespace skylift::test {

namespace {

constexpr std::uint32_t kErrorInvalidHandle = 6;
constexpr std::uint32_t kErrorInsufficientBuffer = 122;
constexpr std::uint32_t kErrorInvalidData = 13;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorMoreData = 234;

bool Fresh(const DeviceInterfaceData& data) {
    return data.cbSize == sizeof data && data.flags == 0 && data.reserved == 0 &&
           std::all_of(std::begin(data.interfaceClassGuid), std::end(data.interfaceClassGuid),
                       [](std::uint8_t b) { return b == 0; });
}

bool Fresh(const DeviceInfoData& info) {
    return info.cbSize == sizeof info && info.devInst == 0 && info.reserved == 0 &&
           std::all_of(std::begin(info.classGuid), std::end(info.classGuid),
                       [](std::uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<OsVersion> FakePortPlatform::GetVersion() {
    if (!version) lastError = versionError;
    return version;
}

DeviceSet FakePortPlatform::GetClassDevices(DeviceInterfaceClass cls) {
    const std::uint32_t error =
        cls == DeviceInterfaceClass::UsbDevice ? usbClassError : comClassError;
    if (error != 0) {
        lastError = error;
        return kInvalidDeviceSet;
    }
    const DeviceSet set = m_nextHandle++;
    m_sets[set] = cls;
    ++m_setsCreated;
    return set;
}

const std::vector<FakeSetupDevice>* FakePortPlatform::DevicesOf(DeviceSet set) const {
    const auto it = m_sets.find(set);
    if (it == m_sets.end()) return nullptr;
    return it->second == DeviceInterfaceClass::UsbDevice ? &usbDevices : &comPorts;
}

bool FakePortPlatform::EnumDeviceInterface(DeviceSet set, DeviceInterfaceClass cls,
                                           std::uint32_t index, DeviceInterfaceData& data) {
    const auto* devices = DevicesOf(set);
    if (!devices || m_sets.at(set) != cls) {
        lastError = kErrorInvalidHandle;
        return false;
    }
    if (!Fresh(data)) m_sizesRight = false;
    if (index >= devices->size()) {
        lastError = kErrorNoMoreItems;
        return false;
    }
    if ((*devices)[index].enumError != 0) {
        lastError = (*devices)[index].enumError;
        return false;
    }
    data.flags = 1;
    data.reserved = index + 1;
    return true;
}

DetailBuffer FakePortPlatform::AllocInterfaceDetail() {
    const DetailBuffer buffer = m_nextHandle++;
    m_buffers.insert(buffer);
    return buffer;
}

void FakePortPlatform::FreeInterfaceDetail(DetailBuffer buffer) { m_buffers.erase(buffer); }

bool FakePortPlatform::GetInterfaceDetail(DeviceSet set, const DeviceInterfaceData& data,
                                          DetailBuffer buffer, DeviceInfoData& info,
                                          std::string& devicePath) {
    const auto* devices = DevicesOf(set);
    if (!devices || !m_buffers.count(buffer) || data.reserved == 0 ||
        data.reserved > devices->size()) {
        lastError = kErrorInvalidHandle;
        return false;
    }
    if (!Fresh(info)) m_sizesRight = false;
    const FakeSetupDevice& device = (*devices)[data.reserved - 1];
    if (device.detailError != 0) {
        lastError = device.detailError;
        return false;
    }
    if (device.path.size() + 1 > kInterfaceDetailBufferSize - 4) {
        lastError = kErrorInsufficientBuffer;
        return false;
    }
    devicePath = device.path;
    info.devInst = static_cast<std::uint32_t>(data.reserved);
    return true;
}

bool FakePortPlatform::GetDeviceProperty(DeviceSet set, const DeviceInfoData& info,
                                         DeviceProperty property, std::string& text) {
    const auto* devices = DevicesOf(set);
    if (!devices || info.devInst == 0 || info.devInst > devices->size()) {
        lastError = kErrorInvalidHandle;
        return false;
    }
    const FakeSetupDevice& device = (*devices)[info.devInst - 1];
    const std::optional<std::string>& value =
        property == DeviceProperty::LocationInformation ? device.location
        : property == DeviceProperty::FriendlyName      ? device.friendlyName
                                                        : device.description;
    if (!value) {
        lastError = kErrorInvalidData;
        return false;
    }
    if (value->size() + 1 > kDevicePropertyBufferSize) {
        lastError = kErrorInsufficientBuffer;
        return false;
    }
    text = *value;
    return true;
}

void FakePortPlatform::DestroyDeviceSet(DeviceSet set) { m_sets.erase(set); }

const FakeRegKey* FakePortPlatform::KeyOf(PortRegKey key) const {
    if (key == kHkeyLocalMachine) return &localMachine;
    const auto it = m_keys.find(key);
    return it == m_keys.end() ? nullptr : it->second;
}

long FakePortPlatform::OpenRegKey(PortRegKey parent, const std::string& name, PortRegKey* key) {
    const FakeRegKey* parentKey = KeyOf(parent);
    if (!parentKey) return kErrorInvalidHandle;
    for (const FakeRegKey& sub : parentKey->subKeys) {
        if (sub.name != name) continue;
        if (sub.openError != 0) return sub.openError;
        *key = m_nextHandle++;
        m_keys[*key] = &sub;
        return 0;
    }
    return kErrorFileNotFound;
}

long FakePortPlatform::EnumRegKey(PortRegKey key, std::uint32_t index, std::string& name) {
    const FakeRegKey* parent = KeyOf(key);
    if (!parent) return kErrorInvalidHandle;
    if (index >= parent->subKeys.size()) return kErrorNoMoreItems;
    const std::string& subName = parent->subKeys[index].name;
    if (subName.size() + 1 > kRegistryNameBufferSize) return kErrorMoreData;
    name = subName;
    return 0;
}

long FakePortPlatform::QueryRegString(PortRegKey key, const std::string& valueName,
                                      std::string& text) {
    const FakeRegKey* regKey = KeyOf(key);
    if (!regKey) return kErrorInvalidHandle;
    const auto it = regKey->values.find(valueName);
    if (it == regKey->values.end()) return kErrorFileNotFound;
    if (it->second.size() + 1 > kRegistryNameBufferSize) return kErrorMoreData;
    text = it->second;
    return 0;
}

void FakePortPlatform::CloseRegKey(PortRegKey key) { m_keys.erase(key); }

bool FakePortPlatform::CanOpenExclusive(const std::string& path) {
    openedPaths.push_back(path);
    return std::find(busyPaths.begin(), busyPaths.end(), path) == busyPaths.end();
}

std::optional<std::vector<LinuxSerialDevice>> FakePortPlatform::ListSerialDevices() {
    if (linuxListError != 0) {
        lastError = linuxListError;
        return std::nullopt;
    }
    return linuxDevices;
}

}  // namespace skylift::test

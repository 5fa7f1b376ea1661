#include "platform/win32/win32_port_platform.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "platform/win32/comm_line.h"

namespace skylift {

namespace {

// {A5DCBF10-6530-11D2-901F-00C04FB951ED}
constexpr GUID kUsbDeviceInterface = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
// {86E0D1E0-8089-11D0-9CE4-08003E301F73}
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

static_assert(sizeof(OSVERSIONINFOA) == 148);
// Our mirrors of the SetupAPI structures are copied byte for byte.
static_assert(std::is_trivially_copyable_v<DeviceInterfaceData> &&
              std::is_trivially_copyable_v<DeviceInfoData>);
static_assert(sizeof(DeviceInterfaceData) == sizeof(SP_DEVICE_INTERFACE_DATA));
static_assert(sizeof(DeviceInfoData) == sizeof(SP_DEVINFO_DATA));
static_assert(offsetof(DeviceInfoData, devInst) == offsetof(SP_DEVINFO_DATA, DevInst));
#ifndef _WIN64
// The 32-bit program's structures as the system describes them.
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28 && sizeof(SP_DEVINFO_DATA) == 28);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5);
#endif

const GUID& ClassGuid(DeviceInterfaceClass cls) {
    return cls == DeviceInterfaceClass::UsbDevice ? kUsbDeviceInterface : kComPortInterface;
}

HDEVINFO AsDeviceSet(DeviceSet set) { return reinterpret_cast<HDEVINFO>(set); }

HKEY AsPortKey(PortRegKey key) {
    // HKEY_LOCAL_MACHINE is sign-extended on 64-bit Windows; our constant is not.
    if (key == kHkeyLocalMachine) return HKEY_LOCAL_MACHINE;
    return reinterpret_cast<HKEY>(key);
}

DWORD PropertyCode(DeviceProperty property) {
    switch (property) {
        case DeviceProperty::LocationInformation:
            return SPDRP_LOCATION_INFORMATION;
        case DeviceProperty::FriendlyName:
            return SPDRP_FRIENDLYNAME;
        case DeviceProperty::DeviceDescription:
            break;
    }
    return SPDRP_DEVICEDESC;
}

}  // namespace

std::optional<OsVersion> Win32PortPlatform::GetVersion() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!::GetVersionExA(&info)) return std::nullopt;
    return OsVersion{info.dwMajorVersion, info.dwMinorVersion, info.dwPlatformId};
}

std::uint32_t Win32PortPlatform::GetLastError() { return ::GetLastError(); }

DeviceSet Win32PortPlatform::GetClassDevices(DeviceInterfaceClass cls) {
    const HDEVINFO set = ::SetupDiGetClassDevsA(&ClassGuid(cls), nullptr, nullptr,
                                                DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return kInvalidDeviceSet;
    return reinterpret_cast<DeviceSet>(set);
}

bool Win32PortPlatform::EnumDeviceInterface(DeviceSet set, DeviceInterfaceClass cls,
                                            std::uint32_t index, DeviceInterfaceData& data) {
    SP_DEVICE_INTERFACE_DATA native;
    std::memcpy(&native, &data, sizeof native);
    const BOOL ok =
        ::SetupDiEnumDeviceInterfaces(AsDeviceSet(set), nullptr, &ClassGuid(cls), index, &native);
    std::memcpy(static_cast<void*>(&data), &native, sizeof native);
    return ok != FALSE;
}

DetailBuffer Win32PortPlatform::AllocInterfaceDetail() {
    auto* buffer = new unsigned char[kInterfaceDetailBufferSize]();
    // The header size the system checks: 5 for a 32-bit program, 8 for a 64-bit one.
    reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer)->cbSize =
        sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    return reinterpret_cast<DetailBuffer>(buffer);
}

void Win32PortPlatform::FreeInterfaceDetail(DetailBuffer buffer) {
    delete[] reinterpret_cast<unsigned char*>(buffer);
}

bool Win32PortPlatform::GetInterfaceDetail(DeviceSet set, const DeviceInterfaceData& data,
                                           DetailBuffer buffer, DeviceInfoData& info,
                                           std::string& devicePath) {
    if (buffer == kNoDetailBuffer) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    SP_DEVICE_INTERFACE_DATA nativeData;
    std::memcpy(&nativeData, &data, sizeof nativeData);
    SP_DEVINFO_DATA nativeInfo;
    std::memcpy(&nativeInfo, &info, sizeof nativeInfo);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer);
    if (!::SetupDiGetDeviceInterfaceDetailA(AsDeviceSet(set), &nativeData, detail,
                                            kInterfaceDetailBufferSize, nullptr, &nativeInfo)) {
        return false;
    }
    std::memcpy(static_cast<void*>(&info), &nativeInfo, sizeof nativeInfo);
    constexpr std::size_t kPathRoom =
        kInterfaceDetailBufferSize - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath);
    devicePath.assign(detail->DevicePath, strnlen(detail->DevicePath, kPathRoom));
    return true;
}

bool Win32PortPlatform::GetDeviceProperty(DeviceSet set, const DeviceInfoData& info,
                                          DeviceProperty property, std::string& text) {
    SP_DEVINFO_DATA nativeInfo;
    std::memcpy(&nativeInfo, &info, sizeof nativeInfo);
    char buffer[kDevicePropertyBufferSize] = {};
    if (!::SetupDiGetDeviceRegistryPropertyA(AsDeviceSet(set), &nativeInfo, PropertyCode(property),
                                             nullptr, reinterpret_cast<PBYTE>(buffer),
                                             sizeof buffer, nullptr)) {
        return false;
    }
    // The value need not end in a terminator.
    text.assign(buffer, strnlen(buffer, sizeof buffer));
    return true;
}

void Win32PortPlatform::DestroyDeviceSet(DeviceSet set) {
    ::SetupDiDestroyDeviceInfoList(AsDeviceSet(set));
}

long Win32PortPlatform::OpenRegKey(PortRegKey parent, const std::string& name, PortRegKey* key) {
    HKEY opened = nullptr;
    const LONG result = ::RegOpenKeyExA(AsPortKey(parent), name.c_str(), 0, KEY_READ, &opened);
    if (result == ERROR_SUCCESS) *key = reinterpret_cast<PortRegKey>(opened);
    return result;
}

long Win32PortPlatform::EnumRegKey(PortRegKey key, std::uint32_t index, std::string& name) {
    char buffer[kRegistryNameBufferSize] = {};
    DWORD length = sizeof buffer;
    const LONG result =
        ::RegEnumKeyExA(AsPortKey(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
    if (result == ERROR_SUCCESS) name.assign(buffer, strnlen(buffer, sizeof buffer));
    return result;
}

long Win32PortPlatform::QueryRegString(PortRegKey key, const std::string& valueName,
                                       std::string& text) {
    char buffer[kRegistryNameBufferSize] = {};
    DWORD length = sizeof buffer;
    const LONG result = ::RegQueryValueExA(AsPortKey(key), valueName.c_str(), nullptr, nullptr,
                                           reinterpret_cast<LPBYTE>(buffer), &length);
    if (result == ERROR_SUCCESS) {
        // The stored value need not end in a terminator.
        const std::size_t room = length < sizeof buffer ? length : sizeof buffer;
        text.assign(buffer, strnlen(buffer, room));
    }
    return result;
}

void Win32PortPlatform::CloseRegKey(PortRegKey key) { ::RegCloseKey(AsPortKey(key)); }

bool Win32PortPlatform::CanOpenExclusive(const std::string& devicePath) {
    const HANDLE handle = OpenCommExclusive(devicePath.c_str());
    if (handle == INVALID_HANDLE_VALUE) return false;
    ::CloseHandle(handle);
    return true;
}

}  // namespace skylift

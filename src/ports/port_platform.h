#pragma once
// What port discovery asks of the system. Each machine lists its ports its own
// way: Windows through WindowsPortCalls (its version, SetupAPI device
// interfaces, the HKLM\Enum registry tree; each operation mirrors one Windows
// call, texts are single-byte), Linux through LinuxPortListing (its serial
// devices, named by the port table). The availability test is common.

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace skylift {

using DeviceSet = std::uintptr_t;     // a SetupAPI device information set
using DetailBuffer = std::uintptr_t;  // an allocated interface detail buffer
using PortRegKey = std::uintptr_t;    // an open registry key
inline constexpr DeviceSet kInvalidDeviceSet = ~static_cast<DeviceSet>(0);
inline constexpr DetailBuffer kNoDetailBuffer = 0;
inline constexpr PortRegKey kHkeyLocalMachine = 0x80000002u;

inline constexpr std::uint32_t kErrorNoMoreItems = 259;
inline constexpr std::uint32_t kPlatformWin32Windows = 1;  // VER_PLATFORM_WIN32_WINDOWS
inline constexpr std::uint32_t kPlatformWin32Nt = 2;       // VER_PLATFORM_WIN32_NT

// Size of the interface detail buffer, header included.
inline constexpr std::uint32_t kInterfaceDetailBufferSize = 261;
// Buffers of the device properties, the registry names and values.
inline constexpr std::uint32_t kDevicePropertyBufferSize = 256;
inline constexpr std::uint32_t kRegistryNameBufferSize = 128;

struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t platformId = 0;
};

enum class DeviceInterfaceClass { UsbDevice, ComPort };
enum class DeviceProperty { LocationInformation, FriendlyName, DeviceDescription };

// SP_DEVICE_INTERFACE_DATA, laid out as Windows lays it out (28 bytes on 32-bit,
// 32 on 64-bit). The caller sets cbSize to its size and zeroes the rest.
struct DeviceInterfaceData {
    std::uint32_t cbSize = 0;
    std::uint8_t interfaceClassGuid[16] = {};
    std::uint32_t flags = 0;
    std::uintptr_t reserved = 0;
};

// SP_DEVINFO_DATA, the same layout; devInst names the device.
struct DeviceInfoData {
    std::uint32_t cbSize = 0;
    std::uint8_t classGuid[16] = {};
    std::uint32_t devInst = 0;
    std::uintptr_t reserved = 0;
};

// One serial device of a Linux machine, numbered by the port table.
struct LinuxSerialDevice {
    std::string devicePath;  // /dev/ttyUSB0
    std::string portName;    // COM3
    bool usb = false;
    std::string product;         // USB product text, or empty
    std::string description;     // driver or device description, or empty
    bool entered = false;        // the user entered it in the port table
    std::string usbSerial = {};  // the USB device's serial number, or empty
    // The USB bus and device address ("bus 1, device 7"), or empty.
    std::string usbLocation = {};
};

class WindowsPortCalls {
  public:
    virtual ~WindowsPortCalls() = default;

    // GetVersionExA; nothing on failure.
    virtual std::optional<OsVersion> GetVersion() = 0;
    // The error code of the last failed operation (GetLastError).
    virtual std::uint32_t GetLastError() = 0;

    // SetupDiGetClassDevsA(class, none, none, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    // kInvalidDeviceSet on failure.
    virtual DeviceSet GetClassDevices(DeviceInterfaceClass cls) = 0;
    // SetupDiEnumDeviceInterfaces(set, no device, class, index, data): false at the
    // end (ERROR_NO_MORE_ITEMS) or on failure.
    virtual bool EnumDeviceInterface(DeviceSet set, DeviceInterfaceClass cls, std::uint32_t index,
                                     DeviceInterfaceData& data) = 0;
    // A kInterfaceDetailBufferSize-byte SP_DEVICE_INTERFACE_DETAIL_DATA_A whose size
    // field holds the header size this build requires; released by FreeInterfaceDetail.
    virtual DetailBuffer AllocInterfaceDetail() = 0;
    virtual void FreeInterfaceDetail(DetailBuffer buffer) = 0;
    // SetupDiGetDeviceInterfaceDetailA(set, data, buffer, its size, no required size,
    // info); devicePath is the path the buffer then holds. False on failure, a path
    // that does not fit included.
    virtual bool GetInterfaceDetail(DeviceSet set, const DeviceInterfaceData& data,
                                    DetailBuffer buffer, DeviceInfoData& info,
                                    std::string& devicePath) = 0;
    // SetupDiGetDeviceRegistryPropertyA(set, info, property, no type, a
    // kDevicePropertyBufferSize-byte buffer, no required size); false when absent or
    // too long.
    virtual bool GetDeviceProperty(DeviceSet set, const DeviceInfoData& info,
                                   DeviceProperty property, std::string& text) = 0;
    // SetupDiDestroyDeviceInfoList.
    virtual void DestroyDeviceSet(DeviceSet set) = 0;

    // The registry operations carry their own names: windows.h defines RegOpenKey
    // and RegEnumKey as macros.
    // RegOpenKeyExA(parent, name, 0, KEY_READ); 0 or an error code.
    virtual long OpenRegKey(PortRegKey parent, const std::string& name, PortRegKey* key) = 0;
    // RegEnumKeyExA with a kRegistryNameBufferSize-character name buffer; non-zero at
    // the end or on failure.
    virtual long EnumRegKey(PortRegKey key, std::uint32_t index, std::string& name) = 0;
    // RegQueryValueExA of a string value into a kRegistryNameBufferSize-byte buffer;
    // non-zero when absent or too long.
    virtual long QueryRegString(PortRegKey key, const std::string& valueName,
                                std::string& text) = 0;
    // RegCloseKey.
    virtual void CloseRegKey(PortRegKey key) = 0;
};

class LinuxPortListing {
  public:
    virtual ~LinuxPortListing() = default;

    // The machine's serial devices in port-table order; nothing on failure (see
    // GetLastError).
    virtual std::optional<std::vector<LinuxSerialDevice>> ListSerialDevices() = 0;
    // The error code (errno) of the last failed operation.
    virtual std::uint32_t GetLastError() = 0;
    // The system's words for it; by default the C library's for the code.
    virtual std::string GetLastErrorText() {
        return std::generic_category().message(static_cast<int>(GetLastError()));
    }
};

class PortPlatform {
  public:
    virtual ~PortPlatform() = default;

    // How this machine lists its ports: exactly one of the two is there.
    virtual WindowsPortCalls* Windows() = 0;
    virtual LinuxPortListing* Linux() = 0;

    // The availability test: the device opens exclusively for reading and writing
    // right now (and is closed again at once).
    virtual bool CanOpenExclusive(const std::string& devicePath) = 0;
};

}  // namespace skylift

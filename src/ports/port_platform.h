#pragma once
// What port discovery asks of the system: the Windows version, SetupAPI device
// interfaces, the HKLM\Enum registry tree, the availability test, and on Linux
// the machine's serial devices. Texts are single-byte.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skylift {

using DeviceSet = std::uintptr_t;   // a SetupAPI device information set
using PortRegKey = std::uintptr_t;  // an open registry key
inline constexpr DeviceSet kInvalidDeviceSet = ~static_cast<DeviceSet>(0);
inline constexpr PortRegKey kHkeyLocalMachine = 0x80000002u;

inline constexpr std::uint32_t kErrorNoMoreItems = 259;
inline constexpr std::uint32_t kPlatformWin32Windows = 1;  // VER_PLATFORM_WIN32_WINDOWS
inline constexpr std::uint32_t kPlatformWin32Nt = 2;       // VER_PLATFORM_WIN32_NT
inline constexpr std::uint32_t kPlatformPosix = 0x100;     // ours: a Linux machine

struct OsVersion {
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t platformId = 0;
};

enum class DeviceInterfaceClass { UsbDevice, ComPort };
enum class DeviceProperty { LocationInformation, FriendlyName, DeviceDescription };

// One serial device of a Linux machine, numbered by the port table.
struct PosixSerialDevice {
    std::string devicePath;  // /dev/ttyUSB0
    std::string portName;    // COM3
    bool usb = false;
    std::string product;      // USB product text, or empty
    std::string description;  // driver or device description
};

class PortPlatform {
  public:
    virtual ~PortPlatform() = default;

    // GetVersionExA; nothing on failure.
    virtual std::optional<OsVersion> GetVersion() = 0;
    virtual std::uint32_t GetLastError() = 0;

    // SetupDiGetClassDevsA(class, present devices, device interfaces);
    // kInvalidDeviceSet on failure.
    virtual DeviceSet GetClassDevices(DeviceInterfaceClass cls) = 0;
    // SetupDiEnumDeviceInterfaces: false at the end or on failure (see GetLastError).
    virtual bool EnumDeviceInterface(DeviceSet set, DeviceInterfaceClass cls,
                                     std::uint32_t index) = 0;
    // SetupDiGetDeviceInterfaceDetailA for the interface last enumerated in set,
    // with a 261-byte detail buffer; false on failure (a path that does not fit too).
    virtual bool GetInterfaceDetail(DeviceSet set, std::string& devicePath) = 0;
    // SetupDiGetDeviceRegistryPropertyA of the device whose detail was read last,
    // 256-byte buffer; false when absent or too long.
    virtual bool GetDeviceProperty(DeviceSet set, DeviceProperty property, std::string& text) = 0;
    // SetupDiDestroyDeviceInfoList.
    virtual void DestroyDeviceSet(DeviceSet set) = 0;

    // RegOpenKeyExA(parent, name, KEY_READ); 0 or an error code.
    virtual long RegOpenKey(PortRegKey parent, const std::string& name, PortRegKey* key) = 0;
    // RegEnumKeyExA with a 128-character name buffer; non-zero at the end or on failure.
    virtual long RegEnumKey(PortRegKey key, std::uint32_t index, std::string& name) = 0;
    // RegQueryValueExA of a string value, 128-byte buffer; non-zero when absent or too long.
    virtual long RegQueryString(PortRegKey key, const std::string& valueName,
                                std::string& text) = 0;
    virtual void RegCloseKey(PortRegKey key) = 0;

    // The availability test: the device opens exclusively for reading and writing
    // right now (and is closed again at once).
    virtual bool CanOpenExclusive(const std::string& devicePath) = 0;

    // Linux: the machine's serial devices in port-table order.
    virtual std::vector<PosixSerialDevice> ListPosixSerialDevices() = 0;
};

}  // namespace skylift

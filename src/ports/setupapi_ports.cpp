// Windows 2000 and later: the serial ports among the present USB devices.

#include "ports/port_error.h"
#include "ports/port_guards.h"
#include "ports/serial_ports.h"
#include "tool/logger_memory.h"

namespace skylift {

namespace {

constexpr const char* kClassDevsFailed = "SetupDiGetClassDevs failed. (err=%lx)";

DeviceInterfaceData NewInterfaceData() {
    DeviceInterfaceData data;
    data.cbSize = sizeof data;
    return data;
}

DeviceInfoData NewInfoData() {
    DeviceInfoData info;
    info.cbSize = sizeof info;
    return info;
}

// Both names or none: the description is read only after the friendly name.
bool ReadDeviceNames(WindowsPortCalls& platform, DeviceSet set, const DeviceInfoData& info,
                     std::string& friendlyName, std::string& description) {
    return platform.GetDeviceProperty(set, info, DeviceProperty::FriendlyName, friendlyName) &&
           platform.GetDeviceProperty(set, info, DeviceProperty::DeviceDescription, description);
}

// A CP210x bridge does not name its COM port itself: the names come from the COM
// port interfaces, the last one read winning. Failures inside the walk only end it.
bool ReadComPortNames(WindowsPortCalls& platform, std::string& friendlyName,
                      std::string& description) {
    const DeviceSetGuard comSet(platform, platform.GetClassDevices(DeviceInterfaceClass::ComPort));
    if (!comSet.Valid()) throw PortErrorText(kClassDevsFailed, platform.GetLastError());
    const DetailBufferGuard detail(platform);

    bool namesGood = false;
    for (std::uint32_t index = 0;; ++index) {
        DeviceInterfaceData data = NewInterfaceData();
        if (!platform.EnumDeviceInterface(comSet.Get(), DeviceInterfaceClass::ComPort, index,
                                          data)) {
            break;
        }
        DeviceInfoData info = NewInfoData();
        std::string comPath;
        if (!platform.GetInterfaceDetail(comSet.Get(), data, detail.Get(), info, comPath)) break;
        namesGood = ReadDeviceNames(platform, comSet.Get(), info, friendlyName, description);
    }
    return namesGood;
}

}  // namespace

std::string UsbSerialNumberInDevicePath(std::string_view devicePath) {
    std::string_view rest = devicePath;
    for (int field = 0; field < 2; ++field) {
        const std::size_t hash = rest.find('#');
        if (hash == std::string_view::npos) return std::string();
        rest.remove_prefix(hash + 1);
    }
    const std::string_view instance = rest.substr(0, rest.find('#'));
    if (instance.empty() || instance.find('&') != std::string_view::npos ||
        !IsKeepableText(instance, kMaxPortSerialLength))
        return std::string();
    return std::string(instance);
}

void EnumeratePortsSetupApi(WindowsPortCalls& platform, SerialPortList& list) {
    const DeviceSetGuard usbSet(platform,
                                platform.GetClassDevices(DeviceInterfaceClass::UsbDevice));
    if (!usbSet.Valid()) throw PortErrorText(kClassDevsFailed, platform.GetLastError());
    const DetailBufferGuard detail(platform);

    std::string friendlyName;
    std::string description;
    for (std::uint32_t index = 0;; ++index) {
        DeviceInterfaceData data = NewInterfaceData();
        if (!platform.EnumDeviceInterface(usbSet.Get(), DeviceInterfaceClass::UsbDevice, index,
                                          data)) {
            const std::uint32_t code = platform.GetLastError();
            if (code == kErrorNoMoreItems) break;
            throw PortErrorText("SetupDiEnumDeviceInterfaces failed. (err=%lx)", code);
        }
        DeviceInfoData info = NewInfoData();
        std::string devicePath;
        if (!platform.GetInterfaceDetail(usbSet.Get(), data, detail.Get(), info, devicePath)) {
            throw PortErrorText("SetupDiGetDeviceInterfaceDetail failed. (err=%lx)",
                                platform.GetLastError());
        }

        std::string location;
        if (!platform.GetDeviceProperty(usbSet.Get(), info, DeviceProperty::LocationInformation,
                                        location)) {
            continue;
        }
        const int bUsb = location.starts_with("USB") ? 1 : 0;
        const bool namesGood =
            location.starts_with("CP210")
                ? ReadComPortNames(platform, friendlyName, description)
                : ReadDeviceNames(platform, usbSet.Get(), info, friendlyName, description);
        if (!namesGood) continue;

        SerialPortInfo port;
        port.strDevicePath = devicePath;
        port.strFriendlyName = friendlyName;
        port.bUsb = bUsb;
        port.strDescription = description;
        port.strSerialNumber = UsbSerialNumberInDevicePath(devicePath);
        list.push_back(port);
    }
}

}  // namespace skylift

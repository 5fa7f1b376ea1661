// Windows 95, 98 and Me: the port devices registered under HKLM\Enum.

#include "ports/port_guards.h"
#include "ports/serial_ports.h"

namespace skylift {

namespace {

const std::string kEnumPath = "Could not read from HKLM\\Enum";

bool IsSerialPortId(const std::string& deviceId) {
    // The standard and the 16550A-compatible serial port; the case counts.
    return deviceId == "*PNP0500" || deviceId == "*PNP0501";
}

}  // namespace

void EnumeratePortsRegistry(WindowsPortCalls& platform, SerialPortList& list) {
    PortRegKey rawEnum = 0;
    if (platform.OpenRegKey(kHkeyLocalMachine, "Enum", &rawEnum) != 0) throw kEnumPath;
    const RegKeyGuard enumKey(platform, rawEnum);

    std::string enumerator;
    for (std::uint32_t i = 0; platform.EnumRegKey(enumKey.Get(), i, enumerator) == 0; ++i) {
        PortRegKey rawEnumerator = 0;
        if (platform.OpenRegKey(enumKey.Get(), enumerator, &rawEnumerator) != 0) {
            throw kEnumPath + "\\" + enumerator;
        }
        const RegKeyGuard enumeratorKey(platform, rawEnumerator);
        const bool usbPorts = enumerator == "USBPORTS";

        std::string deviceId;
        for (std::uint32_t j = 0; platform.EnumRegKey(enumeratorKey.Get(), j, deviceId) == 0; ++j) {
            if (!usbPorts && !IsSerialPortId(deviceId)) continue;
            PortRegKey rawDevice = 0;
            if (platform.OpenRegKey(enumeratorKey.Get(), deviceId, &rawDevice) != 0) {
                throw kEnumPath + "\\" + enumerator + "\\" + deviceId;
            }
            const RegKeyGuard deviceKey(platform, rawDevice);
            ReadPortInstances(platform, deviceKey.Get(), usbPorts ? 1 : 0, list);
        }
    }
}

void ReadPortInstances(WindowsPortCalls& platform, PortRegKey deviceKey, int bUsb,
                       SerialPortList& list) {
    std::string instance;
    for (std::uint32_t i = 0; platform.EnumRegKey(deviceKey, i, instance) == 0; ++i) {
        PortRegKey rawInstance = 0;
        if (platform.OpenRegKey(deviceKey, instance, &rawInstance) != 0) {
            throw kEnumPath + "\\...\\" + instance;
        }
        const RegKeyGuard instanceKey(platform, rawInstance);

        SerialPortInfo port;
        if (platform.QueryRegString(instanceKey.Get(), "PORTNAME", port.strPortName) != 0) {
            continue;
        }
        if (platform.QueryRegString(instanceKey.Get(), "FRIENDLYNAME", port.strFriendlyName) != 0) {
            port.strFriendlyName.clear();
        }
        port.strDevicePath = "\\\\.\\" + port.strPortName;
        port.bUsb = bUsb;

        // A port that several instances name keeps the place of its first entry.
        bool replaced = false;
        for (SerialPortInfo& existing : list) {
            if (existing.strPortName == port.strPortName) {
                existing = port;
                replaced = true;
                break;
            }
        }
        if (!replaced) list.push_back(port);
    }
}

}  // namespace skylift

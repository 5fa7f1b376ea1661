#pragma once
// Discovery of the machine's serial ports. Failures are thrown as their message
// text (std::string); a list left behind by a throw is not to be used.

#include <string>
#include <string_view>
#include <vector>

#include "ports/port_platform.h"

namespace skylift {

struct SerialPortInfo {
    std::string strDevicePath;
    std::string strPortName;
    std::string strFriendlyName;
    int bUsb = 0;
    std::string strDescription;
    // The USB bridge's own serial number where the system gives one: it stays
    // with the device, whatever socket it is plugged into. Empty otherwise.
    std::string strSerialNumber;
    // Where the system tells it ("bus 1, device 7"): the bridge's place on the
    // USB, which changes when it is plugged in again. Empty otherwise.
    std::string strUsbLocation;
};

using SerialPortList = std::vector<SerialPortInfo>;

// Empties list and fills it with the machine's ports by the strategy that fits the
// system (on Windows by its version), then tidies the names; with bSkipBusy, ports that cannot be
// opened now are left out.
void EnumerateSerialPorts(PortPlatform& platform, SerialPortList& list, bool bSkipBusy);

// The strategies; each appends to list.
// Windows 2000 and later: SetupAPI's USB device interfaces.
void EnumeratePortsSetupApi(WindowsPortCalls& platform, SerialPortList& list);
// Windows NT before 2000: COM1 to COM16, whether they exist or not.
void EnumeratePortsByNumber(SerialPortList& list);
// Windows 95, 98 and Me: the port devices under HKLM\Enum.
void EnumeratePortsRegistry(WindowsPortCalls& platform, SerialPortList& list);
// The instances below one port device key; a port named again replaces its entry.
void ReadPortInstances(WindowsPortCalls& platform, PortRegKey deviceKey, int bUsb,
                       SerialPortList& list);
// Linux: the machine's serial devices with their port-table names.
void EnumeratePortsLinux(LinuxPortListing& listing, SerialPortList& list);

// The serial number in a USB device interface path
// ("\\?\usb#vid_067b&pid_2303#SERIAL#{guid}"); empty when the instance part is one
// Windows made up from the socket (it holds '&') or is no keepable text.
std::string UsbSerialNumberInDevicePath(std::string_view devicePath);

// Fills an empty friendly name and description from the names the entry has.
void CleanUpPortNames(SerialPortInfo& port);

}  // namespace skylift

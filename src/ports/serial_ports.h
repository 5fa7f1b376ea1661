#pragma once
// Discovery of the machine's serial ports.

#include <string>
#include <vector>

namespace skylift {

class PortPlatform;

struct SerialPortInfo {
    std::string strDevicePath;
    std::string strPortName;
    std::string strFriendlyName;
    int bUsb = 0;
    std::string strDescription;
};

using SerialPortList = std::vector<SerialPortInfo>;

// Empties list and fills it with the machine's ports; with bSkipBusy, ports that
// cannot be opened now are left out. Throws the failure text (std::string).
void EnumerateSerialPorts(PortPlatform& platform, SerialPortList& list, bool bSkipBusy);

}  // namespace skylift

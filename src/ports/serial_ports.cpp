#include "ports/serial_ports.h"

#include <cstddef>

#include "ports/port_error.h"

namespace skylift {

namespace {

void EnumerateWindowsPorts(WindowsPortCalls& calls, SerialPortList& list) {
    const std::optional<OsVersion> version = calls.GetVersion();
    if (!version) {
        throw PortErrorText("Could not get OS version. (err=%lx)", calls.GetLastError());
    }
    if (version->major >= 5) {
        EnumeratePortsSetupApi(calls, list);
    } else if (version->platformId == kPlatformWin32Nt) {
        EnumeratePortsByNumber(list);
    } else {
        EnumeratePortsRegistry(calls, list);
    }
}

}  // namespace

void EnumerateSerialPorts(PortPlatform& platform, SerialPortList& list, bool bSkipBusy) {
    list.clear();
    if (LinuxPortListing* listing = platform.Linux()) {
        EnumeratePortsLinux(*listing, list);
    } else {
        EnumerateWindowsPorts(*platform.Windows(), list);
    }

    std::size_t i = 0;
    while (i < list.size()) {
        if (bSkipBusy && !platform.CanOpenExclusive(list[i].strDevicePath)) {
            // The next entry moves into place i and is examined next.
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        CleanUpPortNames(list[i]);
        ++i;
    }
}

void EnumeratePortsByNumber(SerialPortList& list) {
    for (int n = 1; n <= 16; ++n) {
        SerialPortInfo port;
        port.strPortName = "COM" + std::to_string(n);
        port.strDevicePath = "\\\\.\\" + port.strPortName;
        list.push_back(port);
    }
}

void CleanUpPortNames(SerialPortInfo& port) {
    if (port.strFriendlyName.empty()) port.strFriendlyName = port.strPortName;
    if (!port.strDescription.empty()) return;
    port.strDescription = port.strFriendlyName;
    // "Driver text (COM5)" describes itself as "Driver text".
    const std::size_t open = port.strDescription.find(" (");
    const std::size_t close = port.strDescription.find(')');
    if (open != std::string::npos && open > 0 && close != std::string::npos &&
        close + 1 == port.strDescription.size()) {
        port.strDescription.resize(open);
    }
}

}  // namespace skylift

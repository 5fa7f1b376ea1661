// Linux: the machine's serial devices under the names of the port table.

#include "ports/port_error.h"
#include "ports/serial_ports.h"
#include "tool/logger_memory.h"

namespace skylift {

void EnumeratePortsLinux(LinuxPortListing& listing, SerialPortList& list) {
    const auto devices = listing.ListSerialDevices();
    if (!devices) {
        throw PortErrorText("Could not list the serial devices (err=%lx): ",
                            listing.GetLastError()) +
            listing.GetLastErrorText() + ".";
    }
    for (const LinuxSerialDevice& device : *devices) {
        // Named as Windows names a USB serial port: the driver's text and the port.
        const std::string& name = !device.product.empty()       ? device.product
                                  : !device.description.empty() ? device.description
                                                                : device.devicePath;
        SerialPortInfo port;
        port.strDevicePath = device.devicePath;
        port.strPortName = device.portName;
        port.strFriendlyName = device.portName.empty() ? name : name + " (" + device.portName + ")";
        port.bUsb = device.usb ? 1 : 0;
        port.strDescription = device.description.empty() ? name : device.description;
        if (IsKeepableText(device.usbSerial, kMaxPortSerialLength))
            port.strSerialNumber = device.usbSerial;
        port.strUsbLocation = device.usbLocation.substr(0, kMaxPortSerialLength);
        list.push_back(port);
    }
}

}  // namespace skylift

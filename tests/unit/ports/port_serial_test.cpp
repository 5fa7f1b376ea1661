// Which USB serial number belongs to a port, from what the system reports.

#include <gtest/gtest.h>

#include "ports/logger_port.h"
#include "ports/serial_ports.h"

namespace skylift::test {
namespace {

TEST(PortSerialTest, TheSerialNumberInAUsbDeviceInterfacePath) {
    const struct {
        const char* path;
        const char* serial;
    } cases[] = {
        {"\\\\?\\usb#vid_067b&pid_2303#A123BC#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", "A123BC"},
        // Made up by Windows from the socket: the same for any logger plugged in there.
        {"\\\\?\\usb#vid_067b&pid_2303#5&2a4d3f3b&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", ""},
        {"\\\\?\\usb#vid_067b&pid_2303##{a5dcbf10}", ""},
        {"\\\\?\\usb#vid_067b&pid_2303", ""},
        {"\\\\?\\usb#vid_067b&pid_2303#A1 B2#{x}", ""},
        {"\\\\.\\COM3", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UsbSerialNumberInDevicePath(c.path), c.serial) << c.path;
}

TEST(PortSerialTest, TheSerialNumberOfPortCOMn) {
    SerialPortList list(4);
    list[0].strPortName = "COM3";
    list[0].strSerialNumber = "LINUX3";
    list[1].strFriendlyName = "GPS USB Serial Interface Driver (COM5)";  // Windows: no port name
    list[1].strSerialNumber = "WIN5";
    list[2].strPortName = "COM7";
    list[3].strFriendlyName = "Other (COM7)";
    list[3].strSerialNumber = "SEVEN";
    EXPECT_EQ(PortSerialNumber(list, 3), "LINUX3");
    EXPECT_EQ(PortSerialNumber(list, 5), "WIN5");
    EXPECT_EQ(PortSerialNumber(list, 7), "") << "two entries for one port: neither is certain";
    EXPECT_EQ(PortSerialNumber(list, 9), "");
}

}  // namespace
}  // namespace skylift::test

#include "ports/port_report.h"

#include <gtest/gtest.h>

namespace skylift {
namespace {

SerialPortInfo Port(std::string path, std::string name, std::string friendly, int usb) {
    SerialPortInfo port;
    port.strDevicePath = std::move(path);
    port.strPortName = std::move(name);
    port.strFriendlyName = std::move(friendly);
    port.bUsb = usb;
    return port;
}

TEST(FormatPortReport, AlignsTheColumnsAndMarksTheAutomaticChoice) {
    const SerialPortList list = {
        Port("/dev/ttyS0", "COM1", "ttyS0 (COM1)", 0),
        Port("/dev/ttyUSB0", "COM3", "GPS USB Serial Interface Driver (COM3)", 1),
        Port("\\\\?\\usb#vid", "", "GPS USB Serial Interface Driver (COM9)", 1),
    };
    EXPECT_EQ(FormatPortReport(list),
              "   PORT  DEVICE PATH   FRIENDLY NAME                           USB\n"
              "   COM1  /dev/ttyS0    ttyS0 (COM1)                            no\n"
              "*  COM3  /dev/ttyUSB0  GPS USB Serial Interface Driver (COM3)  yes\n"
              "   -     \\\\?\\usb#vid   GPS USB Serial Interface Driver (COM9)  yes\n"
              "* chosen automatically: COM3\n");
}

TEST(FormatPortReport, SaysWhenNothingIsChosen) {
    const SerialPortList list = {Port("/dev/ttyS0", "COM1", "ttyS0 (COM1)", 0)};
    const std::string report = FormatPortReport(list);
    EXPECT_EQ(report.find('*'), std::string::npos);
    EXPECT_NE(report.find("No port carries the driver text \"GPS USB Serial Interface Driver\"; "
                          "no logger port is chosen.\n"),
              std::string::npos);
    EXPECT_EQ(FormatPortReport({}), "No serial ports found.\n");
}

TEST(FormatPortReport, NamesCannotSendControlCharacters) {
    const SerialPortList list = {Port("/dev/ttyUSB0", "COM1", "Evil\x1b[2J\r\nname (COM1)\x7f", 1)};
    const std::string report = FormatPortReport(list);
    EXPECT_NE(report.find("Evil?[2J??name (COM1)?"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3);
}

}  // namespace
}  // namespace skylift

#include "ports/port_report.h"

#include <gtest/gtest.h>

namespace skylift {
namespace {

SerialPortInfo TablePort(std::string path, std::string name, std::string friendly, int usb) {
    SerialPortInfo port;
    port.strDevicePath = std::move(path);
    port.strPortName = std::move(name);
    port.strFriendlyName = std::move(friendly);
    port.bUsb = usb;
    return port;
}

TEST(FormatPortReport, AlignsTheColumnsAndMarksTheAutomaticChoice) {
    const SerialPortList list = {
        TablePort("/dev/ttyS0", "COM1", "ttyS0 (COM1)", 0),
        TablePort("/dev/ttyUSB0", "COM3", "GPS USB Serial Interface Driver (COM3)", 1),
        TablePort("\\\\?\\usb#vid", "", "GPS USB Serial Interface Driver (COM9)", 1),
    };
    EXPECT_EQ(FormatPortReport(list),
              "   PORT  DEVICE PATH   FRIENDLY NAME                           USB\n"
              "   COM1  /dev/ttyS0    ttyS0 (COM1)                            no\n"
              "*  COM3  /dev/ttyUSB0  GPS USB Serial Interface Driver (COM3)  yes\n"
              "   -     \\\\?\\usb#vid   GPS USB Serial Interface Driver (COM9)  yes\n"
              "* chosen automatically: COM3\n");
}

TEST(FormatPortReport, ShowsTheSerialNumberOfABridgeThatHasOne) {
    SerialPortList list = {TablePort("/dev/ttyUSB0", "COM3", "CP2102 (COM3)", 1),
                           TablePort("/dev/pts/4", "COM7", "/dev/pts/4 (COM7)", 0)};
    list[0].strSerialNumber = "0001";
    list[1].strSerialNumber = "SIM-A";
    const std::string report = FormatPortReport(list);
    EXPECT_NE(report.find("CP2102 (COM3)      yes, serial 0001\n"), std::string::npos) << report;
    EXPECT_NE(report.find("no, serial SIM-A\n"), std::string::npos) << report;
}

TEST(FormatPortReport, SaysWhenNothingIsChosen) {
    const SerialPortList list = {TablePort("/dev/ttyS0", "COM1", "ttyS0 (COM1)", 0)};
    const std::string report = FormatPortReport(list);
    EXPECT_EQ(report.find('*'), std::string::npos);
    EXPECT_NE(report.find("No port carries the driver text \"GPS USB Serial Interface Driver\"; "
                          "no logger port is chosen.\n"),
              std::string::npos);
    EXPECT_EQ(FormatPortReport({}), "No serial ports found.\n");
}

ProbeResult Probed(std::string path, std::string name, ProbeVerdict verdict,
                   std::string failure = "") {
    return ProbeResult{{std::move(name), std::move(path)}, verdict, std::move(failure)};
}

TEST(FormatPortReport, ShowsHowEachPortAnsweredTheTestPacket) {
    const SerialPortList list = {
        TablePort("/dev/ttyS0", "COM1", "ttyS0 (COM1)", 0),
        TablePort("/dev/ttyUSB0", "COM2", "CP2102 USB to UART (COM2)", 1),
        TablePort("/dev/ttyUSB1", "COM3", "FT232R (COM3)", 1),
        TablePort("/dev/pts/7", "COM9", "/dev/pts/7 (COM9)", 0),
    };
    const std::vector<ProbeResult> one = {
        Probed("/dev/ttyUSB0", "COM2", ProbeVerdict::Answered),
        Probed("/dev/ttyUSB1", "COM3", ProbeVerdict::NotOpened, "cannot open /dev/ttyUSB1: busy"),
        Probed("/dev/pts/7", "COM9", ProbeVerdict::Silent),
    };
    EXPECT_EQ(FormatPortReport(list, &one),
              "   PORT  DEVICE PATH   FRIENDLY NAME              USB  ANSWERED\n"
              "   COM1  /dev/ttyS0    ttyS0 (COM1)               no   -\n"
              "*  COM2  /dev/ttyUSB0  CP2102 USB to UART (COM2)  yes  yes\n"
              "   COM3  /dev/ttyUSB1  FT232R (COM3)              yes  cannot open\n"
              "   COM9  /dev/pts/7    /dev/pts/7 (COM9)          no   no\n"
              "* chosen automatically: COM2, the one port that answered the test packet\n"
              "COM3: cannot open /dev/ttyUSB1: busy\n");

    const std::vector<ProbeResult> two = {
        Probed("/dev/ttyUSB0", "COM2", ProbeVerdict::Answered),
        Probed("/dev/ttyUSB1", "COM3", ProbeVerdict::Answered),
    };
    const std::string several = FormatPortReport(list, &two);
    EXPECT_EQ(several.find('*'), std::string::npos) << several;
    EXPECT_NE(several.find("Several ports answered the test packet (COM2, COM3); name the "
                           "logger's with --port.\n"),
              std::string::npos)
        << several;

    const std::vector<ProbeResult> none = {Probed("/dev/pts/7", "COM9", ProbeVerdict::Silent)};
    // Only Linux probes: what was asked in its own terms, never the Windows driver's text.
    const std::string noneAnswered = FormatPortReport(list, &none);
    EXPECT_NE(noneAnswered.find("None of the USB serial devices (/dev/ttyUSB*, /dev/ttyACM*) and "
                                "port table\nentries answered the test packet; no logger port is "
                                "chosen.\n"),
              std::string::npos)
        << noneAnswered;
    const std::vector<ProbeResult> nothingToAsk;
    const std::string nothingAsked = FormatPortReport(list, &nothingToAsk);
    EXPECT_NE(nothingAsked.find("No USB serial device (/dev/ttyUSB*, /dev/ttyACM*) and no port "
                                "table entry\nto ask; no logger port is chosen.\n"),
              std::string::npos)
        << nothingAsked;
    for (const std::string& report : {noneAnswered, nothingAsked})
        EXPECT_EQ(report.find("driver text"), std::string::npos) << report;

    const std::vector<ProbeResult> refused = {
        Probed("/dev/ttyUSB0", "COM2", ProbeVerdict::SpeedRefused)};
    const std::string refusedReport = FormatPortReport(list, &refused);
    EXPECT_NE(refusedReport.find("yes  speed refused\n"), std::string::npos) << refusedReport;
    EXPECT_NE(refusedReport.find("COM2: refused 38400 bit/s, so the test packet was not sent\n"),
              std::string::npos)
        << refusedReport;
}

TEST(FormatPortReport, TheDriverTextStillWinsOverAnAnswer) {
    const SerialPortList list = {
        TablePort("/dev/ttyUSB0", "COM2", "CP2102 (COM2)", 1),
        TablePort("/dev/ttyUSB1", "COM3", "GPS USB Serial Interface Driver (COM3)", 1),
    };
    const std::vector<ProbeResult> probe = {Probed("/dev/ttyUSB0", "COM2", ProbeVerdict::Answered)};
    const std::string report = FormatPortReport(list, &probe);
    EXPECT_NE(report.find("*  COM3"), std::string::npos) << report;
    EXPECT_NE(report.find("* chosen automatically: COM3\n"), std::string::npos) << report;
}

TEST(FormatPortReport, NamesCannotSendControlCharacters) {
    const SerialPortList list = {
        TablePort("/dev/ttyUSB0", "COM1", "Evil\x1b[2J\r\nname (COM1)\x7f", 1)};
    const std::string report = FormatPortReport(list);
    EXPECT_NE(report.find("Evil?[2J??name (COM1)?"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3);
}

}  // namespace
}  // namespace skylift

// ports --json: one object per listed port, the automatic choice marked as the
// table marks it, and every name a driver or a USB bridge gave read back as
// valid JSON, however odd its bytes.
#include "cli/json_reports.h"

#include <gtest/gtest.h>

#include "support/json_reader.h"

namespace skylift::test {
namespace {

SerialPortInfo ReportedPort(std::string name, std::string path, std::string friendly, bool usb,
                            std::string serial = "") {
    SerialPortInfo port;
    port.strPortName = std::move(name);
    port.strDevicePath = std::move(path);
    port.strFriendlyName = std::move(friendly);
    port.bUsb = usb ? 1 : 0;
    port.strSerialNumber = std::move(serial);
    return port;
}

std::vector<JsonValue> Read(const std::vector<cli::JsonObject>& objects) {
    std::vector<JsonValue> values;
    for (const cli::JsonObject& object : objects) {
        const std::optional<JsonValue> value = JsonReader::Read(object.Text());
        EXPECT_TRUE(value.has_value()) << object.Text();
        values.push_back(value.value_or(JsonValue{}));
    }
    return values;
}

TEST(PortsJson, TheDriversPortIsChosenAndEveryNameReadsBack) {
    const SerialPortList list = {
        ReportedPort("COM1", "/dev/ttyS0", "ttyS0 (COM1)", false),
        ReportedPort("COM12", "/dev/ttyUSB0", "GPS USB Serial Interface Driver (COM12)", true,
                     std::string("A5\x1b[2J\"\\\xFF", 9)),
        ReportedPort("", "/dev/ttyACM0", "Gr\xC3\xBC\xC3\x9F", true),
    };
    const std::vector<JsonValue> ports = Read(cli::PortsJson(list, nullptr));
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_FALSE(ports[0]["chosen"].boolean);
    EXPECT_FALSE(ports[0]["usb"].boolean);
    EXPECT_TRUE(ports[0]["serial_number"].IsNull());
    EXPECT_TRUE(ports[0]["answered"].IsNull()) << "nothing was asked";
    EXPECT_TRUE(ports[1]["chosen"].boolean);
    EXPECT_EQ(ports[1]["port"].text, "COM12");
    EXPECT_EQ(ports[1]["serial_number"].text, "A5\x1b[2J\"\\\xEF\xBF\xBD");
    EXPECT_TRUE(ports[2]["port"].IsNull());
    EXPECT_EQ(ports[2]["friendly_name"].text, "Gr\xC3\xBC\xC3\x9F");
    EXPECT_FALSE(ports[2]["chosen"].boolean);
}

// Where no driver names the logger's port, the one port that answered is
// chosen; with two answering, none is.
TEST(PortsJson, WithoutTheDriverTheOnePortThatAnsweredIsChosen) {
    const SerialPortList list = {
        ReportedPort("COM3", "/dev/ttyUSB0", "ttyUSB0 (COM3)", true),
        ReportedPort("COM4", "/dev/ttyUSB1", "ttyUSB1 (COM4)", true),
        ReportedPort("COM5", "/dev/ttyUSB2", "ttyUSB2 (COM5)", true),
    };
    const auto result = [](std::string path, ProbeVerdict verdict) {
        return ProbeResult{{"", std::move(path)}, verdict, ""};
    };
    std::vector<ProbeResult> probe = {result("/dev/ttyUSB0", ProbeVerdict::Silent),
                                      result("/dev/ttyUSB1", ProbeVerdict::Answered),
                                      result("/dev/ttyUSB2", ProbeVerdict::NotOpened)};
    std::vector<JsonValue> ports = Read(cli::PortsJson(list, &probe));
    ASSERT_EQ(ports.size(), 3u);
    EXPECT_EQ(ports[0]["answered"].text, "no");
    EXPECT_EQ(ports[1]["answered"].text, "yes");
    EXPECT_EQ(ports[2]["answered"].text, "cannot-open");
    EXPECT_FALSE(ports[0]["chosen"].boolean);
    EXPECT_TRUE(ports[1]["chosen"].boolean);
    EXPECT_FALSE(ports[2]["chosen"].boolean);

    probe[0].verdict = ProbeVerdict::Answered;
    ports = Read(cli::PortsJson(list, &probe));
    for (const JsonValue& port : ports) EXPECT_FALSE(port["chosen"].boolean) << "two answered";
}

}  // namespace
}  // namespace skylift::test

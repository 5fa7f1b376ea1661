#include "device/firmware_line_speed.h"

#include <algorithm>
#include <string>

#include "device/sentences.h"
#include "framework/trace.h"
#include "ports/logger_probe.h"
#include "tool/logger_sentences.h"
#include "tool/nmea.h"

namespace skylift {

namespace {

constexpr std::uint32_t kTestPollMs = 10;
// The firmware switches when the command is in; the host follows a little later.
constexpr std::uint32_t kFollowSwitchMs = 100;
// A logger at the speed tried answers the test packet within a few line times.
constexpr std::uint32_t kTestAnswerMs = 500;

bool SendText(SerialPortApi& serial, PortHandle port, const std::string& text) {
    std::uint32_t written = 0;
    return serial.Write(port, reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<std::uint32_t>(text.size()), &written) &&
           written == text.size();
}

bool SpeedCommandSent(SerialPortApi& serial, PortHandle port, Clock& clock, std::uint32_t to) {
    if (!SendText(serial, port, NmeaSentence(LineSpeedBody(to)))) return false;
    // Purge waits until the command has left; an acknowledgement at the old speed is dropped.
    serial.Purge(port);
    clock.SleepMs(kFollowSwitchMs);
    if (!serial.ConfigureLine(port, to)) {
        TraceFormat("line: the port refuses %u bit/s (%s)", static_cast<unsigned>(to),
                    serial.DescribeLastFailure().c_str());
        return false;
    }
    serial.Purge(port);
    return true;
}

}  // namespace

bool TestPacketAnswered(SerialPortApi& serial, PortHandle port, Clock& clock,
                        std::uint32_t waitMs) {
    serial.Purge(port);
    if (!SendText(serial, port, std::string(kTestPacket.View()))) return false;
    TestPacketAnswerReader reader;
    for (std::uint32_t waited = 0; waited < waitMs; waited += kTestPollMs) {
        clock.SleepMs(kTestPollMs);
        std::uint8_t buffer[kReceiveBufferSize];
        std::uint32_t got = 0;
        if (!serial.Read(port, buffer, kReadCount, &got)) return false;
        if (reader.Add(buffer, std::min(got, kReadCount))) return true;
    }
    return false;
}

bool SwitchFirmwareSpeed(SerialPortApi& serial, PortHandle port, Clock& clock, std::uint32_t from,
                         std::uint32_t to) {
    TraceFormat("line: asking the logger to go from %u to %u bit/s", static_cast<unsigned>(from),
                static_cast<unsigned>(to));
    if (!SpeedCommandSent(serial, port, clock, to)) return false;
    const bool answered = TestPacketAnswered(serial, port, clock, kTestAnswerMs);
    TraceFormat("line: the logger %s at %u bit/s", answered ? "answers" : "does not answer",
                static_cast<unsigned>(to));
    return answered;
}

std::optional<std::uint32_t> SetBackLoggerLeftFast(SerialPortApi& serial, PortHandle port,
                                                   Clock& clock) {
    for (const std::uint32_t speed : kFasterLineSpeeds) {
        if (!serial.ConfigureLine(port, speed)) {
            TraceFormat("line: the port refuses %u bit/s (%s)", static_cast<unsigned>(speed),
                        serial.DescribeLastFailure().c_str());
            continue;
        }
        if (!TestPacketAnswered(serial, port, clock, kTestAnswerMs)) continue;
        TraceFormat(
            "line: the logger answers at %u bit/s, left there by an interrupted run; setting it "
            "back to %u bit/s",
            static_cast<unsigned>(speed), static_cast<unsigned>(kFirmwareLineSpeed));
        if (SwitchFirmwareSpeed(serial, port, clock, speed, kFirmwareLineSpeed)) return speed;
        break;
    }
    if (!serial.ConfigureLine(port, kFirmwareLineSpeed))
        TraceFormat("line: the port refuses %u bit/s (%s)",
                    static_cast<unsigned>(kFirmwareLineSpeed),
                    serial.DescribeLastFailure().c_str());
    serial.Purge(port);
    Trace("line: no logger answers at a higher speed either");
    return std::nullopt;
}

}  // namespace skylift

#pragma once
// After the post-update command the logger restarts into its new firmware. The
// wait that follows is spent listening: once the firmware speaks again, it is
// asked for its release, so the owner learns that the new firmware runs.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/serial_port_api.h"
#include "framework/clock.h"

namespace skylift {

// The answer to the release query: "$PMTK705,<release>,<build id>[,<model>[,<sdk>]]".
struct FirmwareRelease {
    std::string release;
    std::string buildId;
    std::string model;  // may be empty
    std::string sdk;    // may be empty
};

// The release of a checked sentence body "PMTK705,..."; nullopt for anything
// else, or for fewer than two or more than four fields, or an empty release.
std::optional<FirmwareRelease> ParseReleaseReply(std::string_view body);

// "AXN_1.30 (build SKY0001, model R5300X)".
std::string DescribeRelease(const FirmwareRelease& release);

// The address written back before the restart, to be read back once the
// firmware speaks.
struct AddressCheck {
    std::string digits;     // twelve upper-case digits, in the sentences' order
    std::string writeLine;  // the address write, sent once more when the logger differs
    // Asked before that second write: false when another logger took the port.
    std::function<bool()> sameLogger;
};

// What the restarted logger said its address was.
enum class AddressReadBack {
    NotAsked,          // no address to check, or no listening
    NoAnswer,          // the logger never answered the query
    Same,              // it reported the address written
    SameAfterRewrite,  // it differed, was written once more and then matched
    Different,         // it still differs after the second write (or went silent)
    AnotherLogger,     // it differed, and the port now leads to another logger: not written
};

struct RestartReport {
    bool spoke = false;  // a valid sentence came from the logger
    std::optional<FirmwareRelease> release;
    AddressReadBack readBack = AddressReadBack::NotAsked;
    std::string readDigits;  // the last address the logger reported, as it sent it
    // Every address it reported, in the order they came (each as it sent it).
    std::vector<std::string> replies;
};

// Asks a running firmware for its release, for at most waitMs of the clock's
// time; nothing when the port does not open or no answer came.
std::optional<FirmwareRelease> AskFirmwareRelease(SerialPortApi& serial,
                                                  const std::string& portName, std::uint32_t baud,
                                                  Clock& clock, std::uint32_t waitMs);

// Listens on the port for exactly waitMs of the clock's time (polls included),
// asking for the release once the firmware speaks, and never holds the port
// when it returns. Every poll takes all the line brought since the last one.
// secondsLeft, when set, is told the time left about once a second. With
// address, the logger is also asked for its address and it is compared.
RestartReport ListenForRestart(SerialPortApi& serial, const std::string& portName,
                               std::uint32_t baud, Clock& clock, std::uint32_t waitMs,
                               const std::function<void(std::uint32_t)>& secondsLeft = {},
                               const AddressCheck* address = nullptr);

}  // namespace skylift

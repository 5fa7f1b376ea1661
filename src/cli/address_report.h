#pragma once
// What the command line tells the owner about the logger's Bluetooth address
// and its restart after an update.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "device/restart_check.h"
#include "dialog/update_report.h"

namespace skylift::cli {

// The address as the logger names it: bytes 5 to 0, "0A:1B:2C:3D:4E:5F".
std::string AddressText(const BluetoothAddress& address);

// The address as twelve digits in the logger's order, as --set takes it.
std::string AddressDigits(const BluetoothAddress& address);

// Twelve hexadecimal digits in the logger's order into an address; nothing for
// any other text.
std::optional<BluetoothAddress> ParseAddressDigits(const std::string& digits);

// Each address the logger told, as it came: "0A:1B:2C:3D:4E:5F, then ...";
// "no address" for none.
std::string DescribeReplies(const std::vector<std::string>& replies);

// How the port's USB bridge changed since the address was read, for a write
// refused because another logger took the port (AddressRestore::AnotherLogger).
std::string BridgeChange(const UpdateReport& report);

// The command line that writes an address to the logger this run reached,
// "ADDRESS" standing for it, called as this run was: --port as given where it is
// a device path, else the COMn the run selected, and the same --map and
// --settings.
std::string SetAddressCommand(const std::string& port, int number,
                              const std::vector<std::string>& portMaps,
                              const std::string& settingsFolder);

// Where the address came from, what became of it and what the restarted logger
// said it was, each reply as it came; warnings on err.
// setCommand: the command line that writes an address, "ADDRESS" standing for it.
void PrintAddressReport(const UpdateReport& update, const std::string& setCommand, std::FILE* out,
                        std::FILE* err);

// Whether the logger spoke again after its restart, and its release.
void PrintRestartReport(const RestartReport& report, std::uint32_t waitSeconds, std::FILE* out,
                        std::FILE* err);

}  // namespace skylift::cli

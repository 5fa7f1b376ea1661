#pragma once
// A simulated logger's USB identity. A pseudo-terminal has no USB descriptor, so
// skylift-sim publishes the serial number its port stands for in a folder
// private to the user, and the port listing reports it as the system would
// report a real bridge's. Only pseudo-terminals are looked up: a real device's
// serial number always comes from the system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skylift {

// The record's text ("usb-serial TEXT\n") into its serial number; nothing for
// any other text.
std::optional<std::string> ParseSimulatedUsbRecord(std::string_view text);

// The folder of the records: $XDG_RUNTIME_DIR/skylift-sim, or
// /tmp/skylift-sim-UID without it.
std::filesystem::path SimulatedUsbFolder();

// Publishes serial for the pseudo-terminal ptyPath (/dev/pts/N); false with
// error set when it cannot.
bool PublishSimulatedUsbSerial(const std::string& ptyPath, const std::string& serial,
                               std::string& error);
// Removes the record again.
void WithdrawSimulatedUsbSerial(const std::string& ptyPath);

// The serial number published for devicePath (a link to the pseudo-terminal is
// followed); empty when there is none that is certain to be this terminal's:
// the folder and record must be the user's own and the record must not be
// older than the terminal.
std::string SimulatedUsbSerial(const std::string& devicePath);

}  // namespace skylift

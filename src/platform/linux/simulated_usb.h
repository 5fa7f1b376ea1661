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

// What a record says: the serial number, and where given the bridge's place
// on the USB, as a real bridge's bus and device address would say it.
struct SimulatedUsb {
    std::string serial;
    std::string location;  // "bus 1, device 7"; empty: not told
};

// "bus 1, device 7", the form every port's USB location is told in.
std::string UsbLocationText(int bus, int device);

// The record's text ("usb-serial TEXT\n", then optionally "usb-address BUS.DEVICE\n"
// with a bus of 1 to 255 and a device of 1 to 127); nothing for any other text.
std::optional<SimulatedUsb> ParseSimulatedUsb(std::string_view text);
// Its serial number alone.
std::optional<std::string> ParseSimulatedUsbRecord(std::string_view text);
// "BUS.DEVICE" as an option gives it into the location's text; nothing when it is none.
std::optional<std::string> ParseUsbAddressOption(std::string_view text);

// The folder of the records: $XDG_RUNTIME_DIR/skylift-sim, or
// /tmp/skylift-sim-UID without it.
std::filesystem::path SimulatedUsbFolder();

// Publishes serial for the pseudo-terminal ptyPath (/dev/pts/N); false with
// error set when it cannot.
bool PublishSimulatedUsbSerial(const std::string& ptyPath, const std::string& serial,
                               std::string& error);
// The same with a bus and device address ("BUS.DEVICE"; empty: none).
bool PublishSimulatedUsb(const std::string& ptyPath, const std::string& serial,
                         const std::string& busDevice, std::string& error);
// Removes the record again.
void WithdrawSimulatedUsbSerial(const std::string& ptyPath);

// The serial number published for devicePath (a link to the pseudo-terminal is
// followed); empty when there is none that is certain to be this terminal's:
// the folder and record must be the user's own and the record must not be
// older than the terminal.
std::string SimulatedUsbSerial(const std::string& devicePath);
// The whole record by the same rules; empty fields when there is none.
SimulatedUsb SimulatedUsbOf(const std::string& devicePath);

}  // namespace skylift

#pragma once
// Reading the logger's port out of the names that port discovery reports.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/serial_ports.h"

namespace skylift {

// The text by which the logger's USB serial driver names its port; the case counts.
inline constexpr const char* kLoggerDriverText = "GPS USB Serial Interface Driver";

// The first entry whose friendly name carries the driver text.
std::optional<std::size_t> FindLoggerPortEntry(const SerialPortList& list);
// Every such entry, in the list's order.
std::vector<std::size_t> FindLoggerPortEntries(const SerialPortList& list);

// The text between the first "(" and the first ")" of a friendly name, cut to
// the name's end; empty when either is missing or they stand the wrong way round.
std::string PortNameInFriendlyName(std::string_view friendlyName);

// The decimal number after the first "COM" of a port name: leading white space,
// an optional sign, then digits up to the first non-digit; 0 without "COM" or
// digits. The magnitude saturates far above any port number.
int PortNumberInFoundName(std::string_view portName);

// The serial number of the port COMn (by its port name, or the name in its
// friendly name); empty when no single entry is that port or it has none.
std::string PortSerialNumber(const SerialPortList& list, int portNumber);
// Its USB bus and device address, as PortSerialNumber finds the port; empty
// where the system tells none.
std::string PortUsbLocation(const SerialPortList& list, int portNumber);
// How many other ports of the list report this serial number (0 for an empty one).
std::size_t OtherPortsWithSerial(const SerialPortList& list, int portNumber,
                                 const std::string& serial);

// The name by which the platform opens the port named portName, number n: above
// COM9 with the device-namespace prefix in front, else as it is.
std::string PortOpenName(const std::string& portName, int number);

// The port name within an open name: "COM12" from "//.//COM12" (the prefix
// PortOpenName puts in front), "\\.\COM12" (Windows' own) or "//./COM12";
// other names as they are.
std::string_view PortNameInOpenName(std::string_view openName);

}  // namespace skylift

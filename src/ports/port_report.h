#pragma once
// The enumerated ports as a table for the terminal, the port that the automatic
// choice takes marked with "*".

#include <string>

#include "ports/serial_ports.h"

namespace skylift {

// One line per port (port, device path, friendly name, USB) under a heading,
// then a line saying which port the automatic choice takes. Control characters
// in the names are shown as '?'.
std::string FormatPortReport(const SerialPortList& list);

}  // namespace skylift

#pragma once
// The enumerated ports as a table for the terminal, the port that the automatic
// choice takes marked with "*".

#include <string>
#include <vector>

#include "ports/logger_probe.h"
#include "ports/serial_ports.h"

namespace skylift {

// One line per port (port, device path, friendly name, USB) under a heading,
// then a line saying which port the automatic choice takes. Control characters
// in the names are shown as '?'. With the results of a probe (the driver text
// found nothing), a column says how each port answered, the port that alone
// answered is the choice, and why ports could not be opened follows.
std::string FormatPortReport(const SerialPortList& list,
                             const std::vector<ProbeResult>* probe = nullptr);

}  // namespace skylift

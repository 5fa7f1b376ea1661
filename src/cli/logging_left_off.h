#pragma once
// The commands that reach a logger turn its logging back on first when a killed
// track-log read left it off (the reader's note says so), and say so.

#include <cstdio>
#include <string>

#include "device/serial_port_api.h"
#include "framework/clock.h"

namespace skylift {
class PortTable;
}

namespace skylift::cli {

// The key of a port's note: the device it names (COMn resolved by the table).
std::string LoggingNoteKey(const std::string& port, PortTable* table);

// When a note for port is kept: asks the logger, turns its logging on if it is
// off, and says what became of it. Nothing is sent without a note.
void TurnLoggingBackOnIfLeftOff(SerialPortApi& serial, Clock& clock, const std::string& port,
                                PortTable* table, std::FILE* out, std::FILE* err);

// The line for a logger whose logging a note had to turn back on.
void ReportLoggingTurnedBackOn(const std::string& port, std::FILE* out);

}  // namespace skylift::cli

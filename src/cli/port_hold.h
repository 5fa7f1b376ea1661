#pragma once
// The logger's port held for a whole command (update, save-log), so that a
// second one on the same logger is refused instead of flashing over the first.

#include <cstdio>
#include <memory>
#include <string>

#include "platform/port_lock.h"

namespace skylift {
class PortTable;
}

namespace skylift::cli {

// portName: "COMn" or a device path, resolved through the table where there is
// one. nullptr, after telling err who holds the port, when another does.
std::unique_ptr<PortLock> HoldLoggerPort(const std::string& portName, PortTable* table,
                                         std::FILE* err);

}  // namespace skylift::cli

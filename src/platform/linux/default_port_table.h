#pragma once
// The port table of this machine: its serial devices (as libserialport lists
// them) numbered from COM1 in PortTable::InStableOrder, then the overrides of the
// environment variable SKYLIFT_PORTS ("COM5=/dev/ttyUSB0;COM7=/tmp/sim").

#include <string>

#include "device/port_table.h"

namespace skylift {

inline constexpr char kPortsVariable[] = "SKYLIFT_PORTS";

// False, with error set, when SKYLIFT_PORTS is malformed; table then holds the
// machine's devices without any override.
bool LoadDefaultPortTable(PortTable& table, std::string* error);

}  // namespace skylift

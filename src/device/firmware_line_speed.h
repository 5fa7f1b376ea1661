#pragma once
// The firmware's line speed ($PMTK251) over the serial seam: switching it for a
// faster read, checking the new speed with the test packet, and finding a logger
// that an interrupted run left at a higher speed and setting it back to the
// speed every other step talks at.
//
// Only NMEA text goes out here (all bytes below 0x80), and only to a port whose
// logger is known to run its firmware: nothing a boot ROM or its download agent
// would take for a command.

#include <cstdint>
#include <optional>

#include "device/serial_port_api.h"
#include "framework/clock.h"

namespace skylift {

// The firmware's own speed, at which every step opens the port.
inline constexpr std::uint32_t kFirmwareLineSpeed = 38400;
// The higher speeds a read may switch to, the fastest first.
inline constexpr std::uint32_t kFasterLineSpeeds[] = {115200, 57600};

// Sends the test packet at the port's current speed and waits up to waitMs of
// the clock's time for its answer. Input that waited before it is dropped.
bool TestPacketAnswered(SerialPortApi& serial, PortHandle port, Clock& clock, std::uint32_t waitMs);

// Asks the firmware (talking at from) to go to speed to, follows it on the port
// and checks the link with the test packet. False leaves the port at to: the
// caller decides how to fall back.
bool SwitchFirmwareSpeed(SerialPortApi& serial, PortHandle port, Clock& clock, std::uint32_t from,
                         std::uint32_t to);

// For a port opened at kFirmwareLineSpeed where nothing answered: tries the test
// packet at each faster speed; where the logger answers, sets it back to
// kFirmwareLineSpeed and checks it there. The speed it was found at, when it was
// found and set back; nothing otherwise. Either way the port is left at
// kFirmwareLineSpeed. Says what it does in the trace.
std::optional<std::uint32_t> SetBackLoggerLeftFast(SerialPortApi& serial, PortHandle port,
                                                   Clock& clock);

}  // namespace skylift

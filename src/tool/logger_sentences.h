#pragma once
// Every sentence the tool sends to the logger's firmware, each built from its
// body by the one frame builder: the fixed ones at compile time, the ones that
// carry values from the bodies below.

#include <array>
#include <cstdint>
#include <string>

#include "tool/nmea.h"

namespace skylift {

// The Bluetooth address query; the firmware answers "$PMTK592,<12 digits>".
inline constexpr auto kAddressQuery = MakeFixedSentence("PMTK492");
// The test packet; the firmware answers "$PMTK001,0,3".
inline constexpr auto kTestPacket = MakeFixedSentence("PMTK000");
// The release query; the firmware answers "$PMTK705,<release>,...".
inline constexpr auto kReleaseQuery = MakeFixedSentence("PMTK605");
// Restarts the chip into its boot ROM (sent at the firmware's speed).
inline constexpr auto kBootRomRequest = MakeFixedSentence("PMTK180");
// The maker's own command, sent after a successful flash download.
inline constexpr auto kPostUpdateCommand = MakeFixedSentence("PTVR837");

// "PMTK392,<bytes 5 4 3>,<bytes 2 1 0>": writes the Bluetooth address back.
std::string AddressWriteBody(const std::array<std::uint8_t, 6>& address);

// The log commands "$PMTK182,...": a bare command N, the query of field N, and
// the read of count bytes of log memory from address.
std::string LogCommandBody(int command);
std::string LogQueryBody(int query);
std::string LogReadBody(std::uint32_t address, std::uint32_t count);

}  // namespace skylift

/*
 * Builds the bodies of the sentences that carry values; "$", checksum and line end are added by
 * the frame builder.
 */
#include "tool/logger_sentences.h"

#include <cstdio>

namespace skylift {

std::string AddressWriteBody(const std::array<std::uint8_t, 6>& address) {
    char body[32] = {};
    // The array holds the lowest byte first, so it is printed from index 5 down: 51 4E 3D 2C 1B 0A
    // becomes "PMTK392,0A1B2C,3D4E51".
    std::snprintf(body, sizeof body, "PMTK392,%02X%02X%02X,%02X%02X%02X", address[5], address[4],
                  address[3], address[2], address[1], address[0]);
    return body;
}

std::string LogCommandBody(int command) { return "PMTK182," + std::to_string(command); }

std::string LogQueryBody(int query) { return "PMTK182,2," + std::to_string(query); }

std::string LogReadBody(std::uint32_t address, std::uint32_t count) {
    char body[32] = {};
    std::snprintf(body, sizeof body, "PMTK182,7,%08X,%08X", static_cast<unsigned>(address),
                  static_cast<unsigned>(count));
    return body;
}

}  // namespace skylift

#pragma once
// NMEA text helpers of the simulated logger.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace skylift::sim {

// XOR of the body (between "$" and "*") as two upper-case hex digits.
std::string NmeaChecksumOf(std::string_view body);

// "$" body "*" checksum CR LF.
std::string NmeaSentence(std::string_view body);

// The body of a received sentence ("$" body "*" hh, line end already removed)
// when its checksum is right; nothing otherwise.
std::optional<std::string> CheckedBody(std::string_view sentence);

// Twelve hex digits (either case) as an address in sentence order; nothing for
// anything else.
std::optional<std::string> NormalizedAddress(std::string_view digits);

}  // namespace skylift::sim

#pragma once
// Reads a decimal number as the C library's atoi does (leading white space, an
// optional sign, digits up to the first non-digit; 0 without digits), but
// saturating instead of overflowing.

#include <cstdint>
#include <optional>
#include <string_view>

namespace skylift {

int ParseLeadingDecimal(std::string_view text);

// A whole field of 1 to 10 decimal digits that fits 32 bits; nothing for any
// other text (a sign, a space, an empty field, an overflow).
std::optional<std::uint32_t> ParseDecimalField(std::string_view text);

}  // namespace skylift

#pragma once
// Reads a decimal number as the C library's atoi does (leading white space, an
// optional sign, digits up to the first non-digit; 0 without digits), but
// saturating instead of overflowing.

#include <string_view>

namespace skylift {

int ParseLeadingDecimal(std::string_view text);

}  // namespace skylift

#pragma once
// Hexadecimal digits, read and written in one place for every text the tool
// parses or builds.

#include <cstdint>
#include <optional>
#include <string_view>

namespace skylift {

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The upper-case hexadecimal digit of a value from 0 to 15.
constexpr char HexDigitChar(std::uint8_t value) {
    if (value < 10) return static_cast<char>('0' + value);
    return static_cast<char>(value + 0x37);
}

// A whole field of 1 to 8 hexadecimal digits of either case, without prefix, as
// a number; nothing when it is empty, longer or holds any other character.
std::optional<std::uint32_t> ParseHexField(std::string_view text);

}  // namespace skylift

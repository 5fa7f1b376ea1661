#pragma once
// Where things sit in a track log sector's header, and how a log address is
// written in messages.

#include <cstdint>
#include <cstdio>
#include <string>

namespace skylift::log_layout {

inline constexpr std::uint32_t kHeaderSize = 0x200;
// Offsets in the header.
inline constexpr std::uint32_t kHeaderFormatBits = 2;
inline constexpr std::uint32_t kHeaderUsed = 8;
// A sector's header ends with "*", a check byte and four 0xBB.
inline constexpr std::uint32_t kHeaderStar = 0x1FA;
inline constexpr std::uint32_t kHeaderTail = 0x1FC;

inline std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
    return text;
}

}  // namespace skylift::log_layout

#pragma once
// Test firmware images: a body followed by its CRC-32, least significant byte first.

#include <cstdint>
#include <random>
#include <string>

#include "dialog/crc32.h"

namespace skylift::test {

inline std::string RandomBody(std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string body(size, '\0');
    for (auto& c : body) c = static_cast<char>(random());
    return body;
}

inline std::string Trailer(std::uint32_t crc, bool mostSignificantFirst = false) {
    std::string t(4, '\0');
    for (int i = 0; i < 4; ++i) {
        const int shift = mostSignificantFirst ? 24 - 8 * i : 8 * i;
        t[static_cast<std::size_t>(i)] = static_cast<char>((crc >> shift) & 0xFF);
    }
    return t;
}

inline std::string ImageOf(const std::string& body) {
    return body + Trailer(Crc32(static_cast<std::uint32_t>(body.size()), body.data()));
}

}  // namespace skylift::test

#pragma once
// CRC-32 of ISO-HDLC / IEEE 802.3 / zlib (reflected polynomial 0xEDB88320).

#include <cstdint>

namespace skylift {

// Note the order of the arguments: length first.
std::uint32_t Crc32(std::uint32_t length, const void* data);

namespace detail {
// The two ways Crc32 computes, exposed so tests check each against the bitwise
// definition. The state is the running CRC register (before the final inversion).
std::uint32_t Crc32Slicing(std::uint32_t state, const unsigned char* p, std::uint32_t length);
// Carry-less multiplication folding; only where the processor has it.
bool Crc32HasClmul();
std::uint32_t Crc32Clmul(std::uint32_t state, const unsigned char* p, std::uint32_t length);
}  // namespace detail

}  // namespace skylift

#pragma once

#include <array>
#include <cstdint>

namespace skylift {

// Six bytes; six 0xFF bytes mean that no address is available.
using BluetoothAddress = std::array<std::uint8_t, 6>;

}  // namespace skylift

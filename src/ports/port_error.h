#pragma once
// The failure texts of port discovery carry the system error code.

#include <cstdint>
#include <string>

namespace skylift {

// format holds one "%lx", replaced by code in lower-case hexadecimal.
std::string PortErrorText(const char* format, std::uint32_t code);

}  // namespace skylift

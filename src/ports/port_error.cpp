#include "ports/port_error.h"

#include <algorithm>
#include <cstdio>

namespace skylift {

std::string PortErrorText(const char* format, std::uint32_t code) {
    char text[160];
    const int length = std::snprintf(text, sizeof text, format, static_cast<unsigned long>(code));
    if (length < 0) return format;
    return std::string(text,
                       std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

}  // namespace skylift

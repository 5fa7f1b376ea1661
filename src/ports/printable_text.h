#pragma once

#include <string>

namespace skylift {

// Names come from drivers and devices: shown with every control character as
// '?', so they cannot steer the terminal.
inline std::string PrintableText(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return text;
}

}  // namespace skylift

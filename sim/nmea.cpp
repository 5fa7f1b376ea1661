#include "nmea.h"

#include <cctype>

namespace skylift::sim {

namespace {
constexpr char kChecksumDigits[] = "0123456789ABCDEF";

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::string NmeaChecksumOf(std::string_view body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    return {kChecksumDigits[(sum >> 4) & 0x0F], kChecksumDigits[sum & 0x0F]};
}

std::string NmeaSentence(std::string_view body) {
    std::string line = "$";
    line += body;
    line += '*';
    line += NmeaChecksumOf(body);
    line += "\r\n";
    return line;
}

std::optional<std::string> CheckedBody(std::string_view sentence) {
    if (sentence.size() < 4 || sentence.front() != '$') return std::nullopt;
    const std::size_t star = sentence.rfind('*');
    if (star == std::string_view::npos || star + 3 != sentence.size()) return std::nullopt;
    const std::string_view body = sentence.substr(1, star - 1);
    const std::string_view given = sentence.substr(star + 1);
    if (!IsHex(given[0]) || !IsHex(given[1])) return std::nullopt;
    const std::string expected = NmeaChecksumOf(body);
    if (std::toupper(static_cast<unsigned char>(given[0])) != expected[0] ||
        std::toupper(static_cast<unsigned char>(given[1])) != expected[1])
        return std::nullopt;
    return std::string(body);
}

std::optional<std::string> NormalizedAddress(std::string_view digits) {
    if (digits.size() != 12) return std::nullopt;
    std::string out;
    for (char c : digits) {
        if (!IsHex(c)) return std::nullopt;
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace skylift::sim

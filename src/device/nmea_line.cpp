#include "device/nmea_line.h"

namespace skylift {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::optional<std::string_view> CheckedSentenceBody(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    const std::size_t start = line.rfind('$');
    if (start == std::string_view::npos) return std::nullopt;
    line.remove_prefix(start + 1);
    if (line.size() < 3 || line[line.size() - 3] != '*') return std::nullopt;
    const int high = HexValue(line[line.size() - 2]);
    const int low = HexValue(line[line.size() - 1]);
    if (high < 0 || low < 0) return std::nullopt;
    const std::string_view body = line.substr(0, line.size() - 3);
    unsigned sum = 0;
    for (char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return std::nullopt;
        sum ^= byte;
    }
    if (sum != static_cast<unsigned>(high * 16 + low)) return std::nullopt;
    return body;
}

std::vector<std::string> LineAssembler::Add(const std::uint8_t* bytes, std::size_t count) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = static_cast<char>(bytes[i]);
        if (c == '\n') {
            if (!m_overlong) {
                if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
                lines.push_back(std::move(m_line));
            }
            m_line.clear();
            m_overlong = false;
            continue;
        }
        if (m_overlong) continue;
        if (m_line.size() == m_maxLine) {
            m_line.clear();
            m_overlong = true;
            continue;
        }
        m_line.push_back(c);
    }
    return lines;
}

}  // namespace skylift

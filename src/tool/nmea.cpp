/*
 * Frames outgoing bodies and takes incoming lines apart. The body a check returns can go on to
 * SentenceFields; both hand out views into the caller's text, which must outlive them.
 */
#include "tool/nmea.h"

namespace skylift {

std::string NmeaSentence(std::string_view body) {
    const std::uint8_t sum = NmeaChecksumOf(body);
    std::string line;
    line.reserve(body.size() + 6);
    line += '$';
    line += body;
    line += '*';
    line += HexDigitChar(static_cast<std::uint8_t>(sum >> 4));
    line += HexDigitChar(static_cast<std::uint8_t>(sum & 0x0F));
    line += "\r\n";
    return line;
}

std::optional<std::string_view> CheckedSentenceBody(std::string_view line) {
    // The shortest frame is "$*XX" with an empty body. The length is tested first because size() -
    // 3 would wrap around on a shorter line.
    if (line.size() < 4 || line.front() != '$' || line[line.size() - 3] != '*') return std::nullopt;
    const std::string_view body = line.substr(1, line.size() - 4);
    const auto sum = ParseHexField(line.substr(line.size() - 2));
    if (!sum || *sum != NmeaChecksumOf(body)) return std::nullopt;
    return body;
}

std::optional<std::string_view> CheckedSentenceBodyAfterNoise(std::string_view line) {
    const std::size_t start = line.rfind('$');
    if (start == std::string_view::npos) return std::nullopt;
    return CheckedSentenceBody(line.substr(start));
}

std::vector<std::string_view> SentenceFields(std::string_view body) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = body.find(',');
        // Without a comma, npos makes substr take the whole rest, so "a,,b" gives "a", "" and "b".
        fields.push_back(body.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        body.remove_prefix(comma + 1);
    }
}

}  // namespace skylift

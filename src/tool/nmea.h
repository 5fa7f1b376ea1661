#pragma once
// NMEA 0183 frames, "$" body "*" checksum CR LF, in both directions: the one
// checksum routine, the builders of outgoing lines and the reader of incoming
// ones. Incoming bytes are untrusted: every length is checked before use.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/hex.h"

namespace skylift {

// The XOR of all bytes of a body (everything between "$" and "*").
constexpr std::uint8_t NmeaChecksumOf(std::string_view body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    return static_cast<std::uint8_t>(sum);
}

// A whole line with a terminator, built at compile time, for the sentences that
// carry no values.
template <std::size_t N>
struct FixedSentence {
    char text[N] = {};

    constexpr std::string_view View() const { return {text, N - 1}; }
    const std::uint8_t* Bytes() const { return reinterpret_cast<const std::uint8_t*>(text); }
    static constexpr std::uint32_t Size() { return N - 1; }
};

// "$" body "*" XX CR LF for a body given as a literal.
template <std::size_t B>
constexpr FixedSentence<B + 6> MakeFixedSentence(const char (&body)[B]) {
    const std::string_view text(body, B - 1);
    const std::uint8_t sum = NmeaChecksumOf(text);
    FixedSentence<B + 6> line;
    std::size_t n = 0;
    line.text[n++] = '$';
    for (char c : text) line.text[n++] = c;
    line.text[n++] = '*';
    line.text[n++] = HexDigitChar(static_cast<std::uint8_t>(sum >> 4));
    line.text[n++] = HexDigitChar(static_cast<std::uint8_t>(sum & 0x0F));
    line.text[n++] = '\r';
    line.text[n++] = '\n';
    return line;
}

// "$" body "*" XX CR LF.
std::string NmeaSentence(std::string_view body);

// The body of "$" body "*" XX when the checksum (either case) matches; nothing
// for anything else. Line ends must already be removed.
std::optional<std::string_view> CheckedSentenceBody(std::string_view line);

// The same for the last "$" of a line: line noise (of a starting chip, or of a
// port at another speed) may stand before it.
std::optional<std::string_view> CheckedSentenceBodyAfterNoise(std::string_view line);

// The comma-separated fields of a body; an empty body is one empty field.
std::vector<std::string_view> SentenceFields(std::string_view body);

}  // namespace skylift

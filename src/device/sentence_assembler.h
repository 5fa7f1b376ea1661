#pragma once
// Assembles the lines that arrive in pieces on the serial line, in a buffer of
// fixed size: the port is read straight into Room(), and Next() hands out each
// whole line. A line that does not fit is dropped up to its end and reported
// once, with its beginning, so the reader can tell what it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace skylift {

class SentenceAssembler {
  public:
    // Longer than the longest answer of the firmware ("$PMTK182,8,", eight digits
    // of address, 4096 of data, checksum and CR LF: 4121 bytes).
    static constexpr std::size_t kCapacity = 4608;
    // How much of an over-long line is kept to report it.
    static constexpr std::size_t kOverlongPrefix = 32;

    struct Line {
        std::string_view text;  // without CR LF; valid until the next call
        bool overlong = false;  // text is then only the line's beginning
    };

    // The next whole line, or nothing until more bytes come.
    std::optional<Line> Next();

    // Where the next bytes read from the port go (never empty); then Commit them.
    std::span<std::uint8_t> Room();
    void Commit(std::size_t count);

    // Forgets everything held, as after the port's input was discarded.
    void Clear();

  private:
    std::array<std::uint8_t, kCapacity> m_buffer{};
    std::size_t m_start = 0;    // first byte not handed out yet
    std::size_t m_size = 0;     // bytes held
    std::size_t m_scanned = 0;  // bytes from m_start known to hold no line end
    bool m_dropping = false;    // inside an over-long line
    std::array<char, kOverlongPrefix> m_prefix{};
    std::size_t m_prefixSize = 0;
};

}  // namespace skylift

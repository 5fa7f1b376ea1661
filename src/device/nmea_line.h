#pragma once
// Lines from the logger's firmware: assembled from the pieces the reads bring,
// bounded, and checked before anything in them is believed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skylift {

// The body of a sentence "$BODY*XX" (trailing CR/LF allowed, text before the "$"
// ignored) when its checksum is right; nullopt otherwise.
std::optional<std::string_view> CheckedSentenceBody(std::string_view line);

// Cuts the received bytes into lines at LF. A line longer than the bound is
// dropped up to its end, so garbage never grows the buffer.
class LineAssembler {
  public:
    explicit LineAssembler(std::size_t maxLine = 512) : m_maxLine(maxLine) {}

    // The whole lines completed by these bytes, without CR LF.
    std::vector<std::string> Add(const std::uint8_t* bytes, std::size_t count);

  private:
    std::size_t m_maxLine;
    std::string m_line;
    bool m_overlong = false;
};

}  // namespace skylift

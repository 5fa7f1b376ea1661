#pragma once
// What the logger sent during one exchange, kept across the short polling reads:
// a reply cut by the end of one read, or by a pause of the logger, is found once
// its rest has come. Bounded: the oldest bytes go first.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skylift {

class ReceiveWindow {
  public:
    // Several of the 80-byte reads: a reply and the chatter around it.
    static constexpr std::size_t kCapacity = 512;

    // Appends what one read got. A zero byte (line noise) ends no search: it is
    // kept as it came, and a tag is still found behind it.
    void Append(const std::uint8_t* bytes, std::size_t count);
    void Clear() { m_text.clear(); }

    // Position of the first occurrence of tag at or after from, or npos.
    std::size_t Find(std::string_view tag, std::size_t from = 0) const;

    std::string_view Text() const { return m_text; }

  private:
    std::string m_text;
};

}  // namespace skylift

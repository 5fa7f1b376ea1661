#include "device/sentence_assembler.h"

#include <algorithm>
#include <cstring>

namespace skylift {

std::optional<SentenceAssembler::Line> SentenceAssembler::Next() {
    const std::uint8_t* begin = m_buffer.data() + m_start;
    const std::uint8_t* end = m_buffer.data() + m_size;
    const std::uint8_t* lineEnd = std::find(begin + m_scanned, end, '\n');
    if (lineEnd == end) {
        if (m_dropping) {
            m_start = m_size;
            m_scanned = 0;
        } else {
            m_scanned = m_size - m_start;
        }
        return std::nullopt;
    }
    const std::size_t length = static_cast<std::size_t>(lineEnd - begin);
    m_start += length + 1;
    m_scanned = 0;
    if (m_dropping) {
        m_dropping = false;
        return Line{std::string_view(m_prefix.data(), m_prefixSize), true};
    }
    std::string_view text(reinterpret_cast<const char*>(begin), length);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return Line{text, false};
}

std::span<std::uint8_t> SentenceAssembler::Room() {
    if (m_start > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_start, m_size - m_start);
        m_size -= m_start;
        m_start = 0;
    }
    if (m_size == kCapacity) {
        // A full buffer without a line end: no sentence is this long.
        if (!m_dropping) {
            m_prefixSize = std::min(kOverlongPrefix, m_size);
            std::memcpy(m_prefix.data(), m_buffer.data(), m_prefixSize);
            m_dropping = true;
        }
        m_size = 0;
        m_scanned = 0;
    }
    return std::span<std::uint8_t>(m_buffer.data() + m_size, kCapacity - m_size);
}

void SentenceAssembler::Commit(std::size_t count) { m_size = std::min(kCapacity, m_size + count); }

void SentenceAssembler::Clear() {
    m_start = 0;
    m_size = 0;
    m_scanned = 0;
    m_dropping = false;
    m_prefixSize = 0;
}

}  // namespace skylift

#include "device/receive_window.h"

namespace skylift {

void ReceiveWindow::Append(const std::uint8_t* bytes, std::size_t count) {
    if (count >= kCapacity) {
        m_text.assign(reinterpret_cast<const char*>(bytes + (count - kCapacity)), kCapacity);
        return;
    }
    const std::size_t room = kCapacity - count;
    if (m_text.size() > room) m_text.erase(0, m_text.size() - room);
    m_text.append(reinterpret_cast<const char*>(bytes), count);
}

std::size_t ReceiveWindow::Find(std::string_view tag, std::size_t from) const {
    return std::string_view(m_text).find(tag, from);
}

}  // namespace skylift

#pragma once
// Which speeds the host can have written the bytes of a read at. The kernel
// hands what the host writes over to the simulator's end of the
// pseudo-terminal later, on a busy machine many milliseconds later, and the
// host may set another speed meanwhile: no span of time tells the speed. A read
// that finds nothing waiting first takes in all that is held back, so what a
// read returns was written after the last such short read began, at the
// host's speed from just before that read on.

#include <cstdint>

namespace skylift::sim {

struct SentSpeeds {
    std::uint32_t first;  // the host's speed when the bytes can first have been written
    std::uint32_t last;   // its speed once they were read
};

class HostSpeedSpan {
  public:
    explicit HostSpeedSpan(std::uint32_t speed) : m_first(speed) {}

    // A read, with the host's speed just before it and just after it, and
    // whether it came up short: the speeds its bytes can have been written at.
    SentSpeeds Read(std::uint32_t beforeRead, std::uint32_t afterRead, bool cameUpShort) {
        const SentSpeeds sent{m_first, afterRead};
        if (cameUpShort) m_first = beforeRead;
        return sent;
    }

  private:
    std::uint32_t m_first;
};

}  // namespace skylift::sim

#pragma once
// Every fixed wait of the tool goes through this seam, so tests can run a whole
// update in milliseconds while the program keeps the exact durations.

#include <cstdint>

namespace skylift {

class Clock {
  public:
    virtual ~Clock() = default;
    // Sleeps the calling thread for exactly ms milliseconds (the system's Sleep).
    virtual void SleepMs(std::uint32_t ms) = 0;
};

// The real clock: the calling thread sleeps.
class SystemClock final : public Clock {
  public:
    void SleepMs(std::uint32_t ms) override;
};

}  // namespace skylift

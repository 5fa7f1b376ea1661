#pragma once
// A clock for tests against the simulated logger over a real line: every sleep
// is recorded with its asked duration, then really sleeps that time divided by
// the scale (and at most longest), so the exchanges keep their rhythm against a
// peer that answers in real time, only faster.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/clock.h"

namespace skylift::test {

class ScaledClock : public Clock {
  public:
    explicit ScaledClock(std::uint32_t scale,
                         std::chrono::microseconds longest = std::chrono::microseconds::max())
        : m_scale(scale == 0 ? 1 : scale), m_longest(longest) {}
    void SleepMs(std::uint32_t ms) override {
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(ms);
        }
        std::this_thread::sleep_for(
            std::min(std::chrono::microseconds(std::uint64_t{ms} * 1000 / m_scale), m_longest));
    }
    std::vector<std::uint32_t> Sleeps() const {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_sleeps.clear();
    }

  private:
    std::uint32_t m_scale;
    std::chrono::microseconds m_longest;
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_sleeps;
};

}  // namespace skylift::test

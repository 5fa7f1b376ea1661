#pragma once
// A clock for tests: every sleep is recorded and returns at once (or runs a hook,
// so a test can hold the worker at a chosen wait).

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "framework/clock.h"

namespace skylift::test {

class VirtualClock : public Clock {
  public:
    void SleepMs(std::uint32_t ms) override {
        std::function<void(std::uint32_t)> hook;
        {
            std::lock_guard lock(m_mutex);
            m_sleeps.push_back(ms);
            m_nowMs += ms;
            hook = m_hook;
        }
        if (hook) hook(ms);
    }
    std::vector<std::uint32_t> Sleeps() const {
        std::lock_guard lock(m_mutex);
        return m_sleeps;
    }
    std::uint64_t NowMs() const {
        std::lock_guard lock(m_mutex);
        return m_nowMs;
    }
    void SetHook(std::function<void(std::uint32_t)> hook) {
        std::lock_guard lock(m_mutex);
        m_hook = std::move(hook);
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::uint32_t> m_sleeps;
    std::uint64_t m_nowMs = 0;
    std::function<void(std::uint32_t)> m_hook;
};

}  // namespace skylift::test

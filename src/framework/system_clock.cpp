#include <chrono>
#include <thread>

#include "framework/clock.h"

namespace skylift {

void SystemClock::SleepMs(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace skylift

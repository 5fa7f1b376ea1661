#pragma once

#include <cstdint>
#include <string>

#include "track_log_memory.h"

namespace skylift::test {

// What the simulator's log memory holds from address 0 to its write address:
// what a saved file must hold.
inline std::string UsedLog(std::uint32_t points) {
    sim::TrackLogShape shape;
    shape.points = points;
    const sim::TrackLogMemory memory(shape);
    const std::uint32_t end = (memory.WriteAddress() + 1) & ~1u;
    return std::string(memory.Bytes().begin(), memory.Bytes().begin() + end);
}

}  // namespace skylift::test

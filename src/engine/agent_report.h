#pragma once
// The 20-byte report that the download agent sends right after it starts, and
// the check of every field before anything is erased.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace skylift {

inline constexpr std::size_t kAgentReportSize = 20;

struct AgentReport {
    std::uint8_t sync = 0;
    std::uint16_t version = 0;
    std::uint8_t flashId = 0;
    std::uint32_t flashSize = 0;
    std::uint16_t manufacturer = 0;
    std::uint16_t device = 0;
    std::uint16_t extended1 = 0;
    std::uint16_t extended2 = 0;
    std::uint32_t sramSize = 0;
};

// Big-endian fields; nothing when size is not exactly 20.
std::optional<AgentReport> ParseAgentReport(const std::uint8_t* data, std::size_t size);

// 0 when the report is one this engine can write with and the region
// [start, start + length) lies inside the flash it reports; otherwise the
// download result (engine/engine_result.h) naming the first field that failed.
std::int32_t CheckAgentReport(const AgentReport& report, std::uint32_t start, std::uint32_t length);

}  // namespace skylift

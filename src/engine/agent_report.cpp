#include "engine/agent_report.h"

#include "engine/engine_result.h"

namespace skylift {

namespace {

std::uint32_t Be(const std::uint8_t* p, int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
}

// Serial flash of the MT33xx family is at least 64 KiB and at most 16 MiB; a
// size outside that, or not a power of two, is a report we cannot trust.
constexpr std::uint32_t kMinFlash = 64 * 1024;
constexpr std::uint32_t kMaxFlash = 16 * 1024 * 1024;

}  // namespace

std::optional<AgentReport> ParseAgentReport(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size != kAgentReportSize) return std::nullopt;
    AgentReport r;
    r.sync = data[0];
    r.version = static_cast<std::uint16_t>(Be(data + 1, 2));
    r.flashId = data[3];
    r.flashSize = Be(data + 4, 4);
    r.manufacturer = static_cast<std::uint16_t>(Be(data + 8, 2));
    r.device = static_cast<std::uint16_t>(Be(data + 10, 2));
    r.extended1 = static_cast<std::uint16_t>(Be(data + 12, 2));
    r.extended2 = static_cast<std::uint16_t>(Be(data + 14, 2));
    r.sramSize = Be(data + 16, 4);
    return r;
}

std::int32_t CheckAgentReport(const AgentReport& report, std::uint32_t start,
                              std::uint32_t length) {
    if (report.sync != 0xC0) return kDownloadReportBadSync;
    if ((report.version & 0xFF00) != 0x0400) return kDownloadReportBadVersion;
    if (report.flashId == 0xFF) return kDownloadUnknownFlash;
    const std::uint32_t size = report.flashSize;
    if (size < kMinFlash || size > kMaxFlash || (size & (size - 1)) != 0)
        return kDownloadReportBadFlashSize;
    // All zeros or all ones: the agent read nothing from a chip.
    if (report.manufacturer == 0x0000 || report.manufacturer == 0xFFFF || report.device == 0xFFFF)
        return kDownloadReportBadFlashCodes;
    if (static_cast<std::uint64_t>(start) + length > size) return kDownloadImageTooLargeForFlash;
    return 0;
}

}  // namespace skylift

// Any bytes as the agent's report, with any region: checked, never trusted.

#include <cstdint>
#include <cstdlib>

#include "engine/agent_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skylift;
    const auto report = ParseAgentReport(data, size < kAgentReportSize ? size : kAgentReportSize);
    if (!report) return 0;
    std::uint32_t start = 0, length = 0;
    for (std::size_t i = kAgentReportSize; i < size && i < kAgentReportSize + 4; ++i)
        start = start << 8 | data[i];
    for (std::size_t i = kAgentReportSize + 4; i < size && i < kAgentReportSize + 8; ++i)
        length = length << 8 | data[i];
    if (CheckAgentReport(*report, start, length) == 0) {
        // Accepted: the region lies inside a plausible flash.
        if (report->sync != 0xC0 || report->flashId == 0xFF ||
            std::uint64_t{start} + length > report->flashSize)
            std::abort();
    }
    return 0;
}

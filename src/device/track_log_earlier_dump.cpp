#include "device/track_log_earlier_dump.h"

#include <algorithm>
#include <cstdio>

#include "device/track_log_sentences.h"

namespace skylift {

namespace {

constexpr std::uint32_t kHeaderSize = 0x200;
// A sector's header ends with "*", a check byte and four 0xBB.
constexpr std::uint32_t kHeaderStar = 0x1FA;
constexpr std::uint32_t kHeaderTail = 0x1FC;
// The end of the last kept sector compared with the logger.
constexpr std::uint32_t kTailCheckBytes = kMaxLogAnswerBytes;

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", static_cast<unsigned>(value));
    return text;
}

// Both take a dump holding at least the sector's header.
bool HasHeaderMarker(const std::vector<std::uint8_t>& dump, std::uint32_t sector) {
    const std::uint8_t* header = dump.data() + sector;
    return header[kHeaderStar] == '*' && std::all_of(header + kHeaderTail, header + kHeaderSize,
                                                     [](std::uint8_t b) { return b == 0xBB; });
}

// A closed sector: its record count is set (0xFFFF while it is written).
bool IsClosedSector(const std::vector<std::uint8_t>& dump, std::uint32_t sector) {
    return HasHeaderMarker(dump, sector) && !(dump[sector] == 0xFF && dump[sector + 1] == 0xFF);
}

}  // namespace

EarlierDumpPlan PlanEarlierDumpUse(const std::vector<std::uint8_t>& earlier,
                                   std::uint32_t writeAddress, bool wrapped, std::uint32_t end) {
    EarlierDumpPlan plan;
    if (earlier.size() < kHeaderSize || !HasHeaderMarker(earlier, 0)) {
        plan.doubt = "the earlier file is no track log dump";
        return plan;
    }
    if (wrapped) {
        plan.doubt = "the log has wrapped around its memory";
        return plan;
    }
    if (earlier.size() > end) {
        plan.doubt = "the logger's write address " + Hex(writeAddress) +
                     " is below the earlier file's end " +
                     Hex(static_cast<std::uint32_t>(earlier.size()));
        return plan;
    }
    // The sector that was being written when the earlier file was saved, and
    // everything after it, may have changed since.
    const auto sectors = static_cast<std::uint32_t>((earlier.size() - 1) / kLogSectorSize);
    if (sectors == 0) {
        plan.doubt = "the earlier file holds no complete sector";
        return plan;
    }
    for (std::uint32_t sector = 0; sector < sectors; ++sector) {
        if (!IsClosedSector(earlier, sector * kLogSectorSize)) {
            plan.doubt = "the earlier file's sector at " + Hex(sector * kLogSectorSize) +
                         " is not a complete one";
            return plan;
        }
    }
    plan.keep = sectors * kLogSectorSize;
    const std::uint32_t last = plan.keep - kLogSectorSize;
    plan.checks.emplace_back(0, kHeaderSize);
    if (last > 0) plan.checks.emplace_back(last, last + kHeaderSize);
    plan.checks.emplace_back(plan.keep - kTailCheckBytes, plan.keep);
    return plan;
}

}  // namespace skylift

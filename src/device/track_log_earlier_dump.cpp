#include "device/track_log_earlier_dump.h"

#include <algorithm>
#include <cstdio>

#include "device/track_log_layout.h"
#include "device/track_log_sector_proof.h"
#include "device/track_log_sentences.h"

namespace skylift {

namespace {

using log_layout::Hex;
using log_layout::kHeaderSize;
using log_layout::kHeaderStar;
using log_layout::kHeaderTail;

// The first sector's header: what every dump starts with.
bool HasHeaderMarker(const std::vector<std::uint8_t>& dump) {
    return dump[kHeaderStar] == '*' &&
           std::all_of(dump.begin() + kHeaderTail, dump.begin() + kHeaderSize,
                       [](std::uint8_t b) { return b == 0xBB; });
}

}  // namespace

EarlierDumpPlan PlanEarlierDumpUse(const std::vector<std::uint8_t>& earlier,
                                   std::uint32_t writeAddress, bool wrapped, std::uint32_t end) {
    EarlierDumpPlan plan;
    if (earlier.size() < kHeaderSize || !HasHeaderMarker(earlier)) {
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
    for (std::uint32_t sector = 0; sector < sectors * kLogSectorSize; sector += kLogSectorSize) {
        const SectorProof proof = ProveSector(earlier, sector);
        if (!proof.checks) {
            if (plan.readAgain.empty()) plan.readAgainReason = proof.problem;
            plan.readAgain.push_back(sector);
            continue;
        }
        plan.checks.insert(plan.checks.end(), proof.readBack.begin(), proof.readBack.end());
    }
    if (plan.readAgain.size() == sectors) {
        plan.doubt = plan.readAgainReason;
        plan.readAgain.clear();
        plan.checks.clear();
        return plan;
    }
    plan.keep = sectors * kLogSectorSize;
    return plan;
}

}  // namespace skylift

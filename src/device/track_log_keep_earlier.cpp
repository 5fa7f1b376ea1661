// The track log reader's incremental read: the earlier dump's complete sectors
// kept once each checks whole and the logger is seen to hold the same bytes
// where a sector cannot prove itself; a sector that does not check is read again.

#include <algorithm>

#include "device/track_log_earlier_dump.h"
#include "device/track_log_reader.h"
#include "device/track_log_sentences.h"
#include "framework/trace.h"

namespace skylift {

std::optional<std::uint32_t> TrackLogReader::KeepFromEarlierDump(TrackLogReading& reading,
                                                                 std::uint32_t end) {
    if (!m_earlier) return 0;
    const std::vector<std::uint8_t>& earlier = *m_earlier;
    const EarlierDumpPlan plan =
        PlanEarlierDumpUse(earlier, reading.writeAddress, reading.wrapped, end);
    if (plan.keep == 0) {
        reading.fullReadReason = plan.doubt;
        return 0;
    }
    for (const auto& [first, last] : plan.checks) {
        std::vector<std::uint8_t> held;
        if (!ReadMemory(first, last, held, reading, false)) return std::nullopt;
        if (!std::equal(held.begin(), held.end(), earlier.begin() + first)) {
            char at[16];
            std::snprintf(at, sizeof at, "0x%06X", static_cast<unsigned>(first));
            reading.fullReadReason =
                std::string("the logger holds other bytes than the earlier file at ") + at;
            return 0;
        }
    }
    reading.data.assign(earlier.begin(), earlier.begin() + plan.keep);
    for (const std::uint32_t sector : plan.readAgain) {
        std::vector<std::uint8_t> fresh;
        if (!ReadMemory(sector, sector + kLogSectorSize, fresh, reading, false))
            return std::nullopt;
        std::copy(fresh.begin(), fresh.end(), reading.data.begin() + sector);
    }
    reading.sectorsReadAgain = static_cast<std::uint32_t>(plan.readAgain.size());
    reading.readAgainReason = plan.readAgainReason;
    TraceFormat("log: %u bytes kept from the earlier file, %u sectors read again",
                static_cast<unsigned>(plan.keep), reading.sectorsReadAgain);
    return plan.keep;
}

}  // namespace skylift

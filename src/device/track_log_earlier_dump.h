#pragma once
// Which part of an earlier dump of the log a new read may keep: the sectors that
// were complete when it was saved, once it looks like a dump and the logger's
// log can still hold them. Each of those sectors is proved whole on its own
// (track_log_sector_proof.h), and what it cannot prove on its own is read back
// from the logger and compared before anything is kept; a sector that does not
// check is read again from the logger, and other bytes on the logger mean a full
// read, with the reason.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skylift {

struct EarlierDumpPlan {
    std::uint32_t keep = 0;  // bytes from address 0; 0 with doubt set for a full read
    std::string doubt;       // why nothing is kept, for the user
    // Ranges [first, second) to read back and compare with the earlier dump.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> checks;
    // Sectors below keep that do not check in the earlier dump: read again.
    std::vector<std::uint32_t> readAgain;
    std::string readAgainReason;  // the first of them, for the user
};

// earlier: the dump as read from its file; writeAddress, wrapped and end: what the
// logger reports now and where a full read would end.
EarlierDumpPlan PlanEarlierDumpUse(const std::vector<std::uint8_t>& earlier,
                                   std::uint32_t writeAddress, bool wrapped, std::uint32_t end);

}  // namespace skylift

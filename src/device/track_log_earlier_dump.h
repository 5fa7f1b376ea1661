#pragma once
// Which part of an earlier dump of the log a new read may keep: the sectors that
// were complete when it was saved, once it looks like a dump and the logger's
// log can still hold them. What the logger holds is then compared at a few places
// before anything is kept; any doubt means a full read, with the reason.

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
};

// earlier: the dump as read from its file; writeAddress, wrapped and end: what the
// logger reports now and where a full read would end.
EarlierDumpPlan PlanEarlierDumpUse(const std::vector<std::uint8_t>& earlier,
                                   std::uint32_t writeAddress, bool wrapped, std::uint32_t end);

}  // namespace skylift

#pragma once
// Whether a complete sector of an earlier dump can be kept without reading it
// again: the sector checks whole on its own (its header's marker, every record
// with its "*" and checksum as the format bits lay it out, every settings marker
// whole, erased bytes after the last record), and the spans it cannot prove on
// its own are named, to be read back from the logger and compared: the header,
// each settings marker, the end of the last record with the erased bytes after
// it, and the sector's last bytes. A record's own checksum proves its middle;
// its start and end are proved by their neighbours read back or checked.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace skylift {

struct SectorProof {
    bool checks = false;  // the sector is whole on its own
    std::string problem;  // why not, for the user
    // [first, second) absolute addresses to read back and compare, in order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> readBack;
};

// dump holds the sector at sector (a multiple of the sector size) whole.
SectorProof ProveSector(const std::vector<std::uint8_t>& dump, std::uint32_t sector);

// The bytes of a record laid out by these format bits, "*" and checksum
// included; 0 for a layout whose records do not prove themselves (satellite
// fields of varying length, unknown bits, the variant without checksums).
std::uint32_t ProvableRecordSize(std::uint32_t formatBits);

// Whether now holds every byte the earlier dump had written: each byte of
// earlier is the same in now, or was still erased (0xFF) when it was saved, or
// is the check byte of a sector's header still being written then.
bool DumpHoldsEarlier(const std::vector<std::uint8_t>& earlier,
                      const std::vector<std::uint8_t>& now);

}  // namespace skylift

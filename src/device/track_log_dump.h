#pragma once
// What a saved track log says about itself, for the line that converts it:
// how many sectors it spans, how many of them were ever written, and which of
// GPSBabel's readers fits the format bits of its first sector's header.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skylift {

struct TrackLogDumpInfo {
    std::uint32_t sectors = 0;                // of kLogSectorSize bytes, the last maybe partial
    std::uint32_t writtenSectors = 0;         // whose header is not erased
    std::optional<std::uint32_t> formatBits;  // from the first sector's header
    std::string converter = "mtk-bin";        // GPSBabel's input format for it
};

TrackLogDumpInfo InspectTrackLogDump(const std::vector<std::uint8_t>& dump);

// "gpsbabel -t -w -i <converter> -f <dump> -o gpx -F <gpx>", the paths quoted for
// a POSIX shell where they need it.
std::string GpsBabelCommand(const std::string& converter, const std::string& dumpPath,
                            const std::string& gpxPath);

// The path of the GPX file beside a dump: its extension replaced by ".gpx".
std::string GpxPathFor(const std::string& dumpPath);

}  // namespace skylift

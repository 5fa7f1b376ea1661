#include "device/track_log_dump.h"

#include <algorithm>

#include "device/track_log_layout.h"
#include "device/track_log_sentences.h"

namespace skylift {

namespace {

using log_layout::kHeaderFormatBits;
using log_layout::kHeaderUsed;
// Set in the format bits of the variant that writes positions as 4-byte floats
// (GPSBabel's "m241-bin" reader).
constexpr std::uint32_t kShortPositionsBit = 0x80000000u;

std::string ShellQuoted(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '/' || c == '.' || c == '_' || c == '-' || c == '+' || c == ':' || c == ',';
    });
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

TrackLogDumpInfo InspectTrackLogDump(const std::vector<std::uint8_t>& dump) {
    TrackLogDumpInfo info;
    info.sectors = static_cast<std::uint32_t>((dump.size() + kLogSectorSize - 1) / kLogSectorSize);
    for (std::size_t sector = 0; sector < dump.size(); sector += kLogSectorSize) {
        const std::size_t end = std::min(dump.size(), sector + kHeaderUsed);
        if (std::any_of(dump.begin() + static_cast<std::ptrdiff_t>(sector),
                        dump.begin() + static_cast<std::ptrdiff_t>(end),
                        [](std::uint8_t b) { return b != 0xFF; }))
            ++info.writtenSectors;
    }
    if (dump.size() >= kHeaderUsed && info.writtenSectors > 0) {
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < 4; ++i)
            bits |= static_cast<std::uint32_t>(dump[kHeaderFormatBits + i]) << (8 * i);
        if (bits != 0xFFFFFFFFu) {
            info.formatBits = bits;
            if ((bits & kShortPositionsBit) != 0) info.converter = "m241-bin";
        }
    }
    return info;
}

std::string GpsBabelCommand(const std::string& converter, const std::string& dumpPath,
                            const std::string& gpxPath) {
    return "gpsbabel -t -w -i " + converter + " -f " + ShellQuoted(dumpPath) + " -o gpx -F " +
           ShellQuoted(gpxPath);
}

std::string GpxPathFor(const std::string& dumpPath) {
    const std::size_t slash = dumpPath.find_last_of("/\\");
    const std::size_t dot = dumpPath.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        return dumpPath.substr(0, dot) + ".gpx";
    return dumpPath + ".gpx";
}

}  // namespace skylift

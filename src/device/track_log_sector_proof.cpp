#include "device/track_log_sector_proof.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "device/track_log_layout.h"
#include "device/track_log_sentences.h"

namespace skylift {

namespace {

using log_layout::Hex;
using log_layout::kHeaderFormatBits;
using log_layout::kHeaderSize;
using log_layout::kHeaderStar;
using log_layout::kHeaderTail;
constexpr std::uint32_t kMarkerSize = 16;
constexpr std::uint32_t kMarkerLead = 7;  // 0xAA bytes that open a settings marker
// Bytes read back at the sector's end and after its last record.
constexpr std::uint32_t kEdgeBytes = 0x40;

// Field bytes by format bit, for the fields of a fixed size (bits 0 to 12 and
// 17 to 19); 0 where a bit brings no fixed field.
constexpr std::array<std::uint8_t, 20> kFieldBytes = {4, 2, 8, 8, 4, 4, 4, 2, 4, 2,
                                                      2, 2, 2, 0, 0, 0, 0, 2, 2, 8};
constexpr std::uint32_t kSatelliteBits = 0x1E000;  // bits 13 to 16
constexpr std::uint32_t kKnownBits = 0x000FFFFF;

std::uint32_t Le32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

bool AllAre(const std::uint8_t* first, const std::uint8_t* last, std::uint8_t value) {
    return std::all_of(first, last, [value](std::uint8_t b) { return b == value; });
}

// Adds [first, last) to the spans, joined with the one before when they touch.
void AddSpan(std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans, std::uint32_t first,
             std::uint32_t last) {
    if (first >= last) return;
    if (!spans.empty() && spans.back().second >= first) {
        spans.back().second = std::max(spans.back().second, last);
        return;
    }
    spans.emplace_back(first, last);
}

}  // namespace

std::uint32_t ProvableRecordSize(std::uint32_t formatBits) {
    if ((formatBits & ~kKnownBits) != 0 || (formatBits & kSatelliteBits) != 0) return 0;
    std::uint32_t size = 0;
    for (std::uint32_t bit = 0; bit < kFieldBytes.size(); ++bit)
        if ((formatBits & (1u << bit)) != 0) size += kFieldBytes[bit];
    return size == 0 ? 0 : size + 2;
}

SectorProof ProveSector(const std::vector<std::uint8_t>& dump, std::uint32_t sector) {
    SectorProof proof;
    const std::uint8_t* base = dump.data() + sector;
    const auto fail = [&](std::uint32_t offset, const std::string& what) {
        proof.problem = "the earlier file's sector at " + Hex(sector) + " does not check at " +
                        Hex(sector + offset) + " (" + what + ")";
        proof.readBack.clear();
        return proof;
    };
    if (base[kHeaderStar] != '*' || !AllAre(base + kHeaderTail, base + kHeaderSize, 0xBB))
        return fail(kHeaderStar, "no sector header");
    if (base[0] == 0xFF && base[1] == 0xFF) return fail(0, "a sector still being written");
    const std::uint32_t recordSize = ProvableRecordSize(Le32(base + kHeaderFormatBits));
    if (recordSize == 0) return fail(kHeaderFormatBits, "records without a checksum of their own");

    AddSpan(proof.readBack, sector, sector + kHeaderSize);
    std::uint32_t at = kHeaderSize;
    std::uint32_t lastRecord = kHeaderSize;
    while (at < kLogSectorSize) {
        const std::uint32_t left = kLogSectorSize - at;
        if (left < 4 || AllAre(base + at, base + at + 4, 0xFF)) break;
        if (left >= kMarkerSize && AllAre(base + at, base + at + kMarkerLead, 0xAA)) {
            if (!AllAre(base + at + kMarkerSize - 4, base + at + kMarkerSize, 0xBB))
                return fail(at, "a broken settings marker");
            // A marker has no checksum: it is read back whole.
            AddSpan(proof.readBack, sector + at, sector + at + kMarkerSize);
            at += kMarkerSize;
            continue;
        }
        if (left < recordSize) return fail(at, "a record cut off by the sector's end");
        const std::uint8_t* record = base + at;
        std::uint8_t check = 0;
        for (std::uint32_t i = 0; i + 2 < recordSize; ++i) check ^= record[i];
        if (record[recordSize - 2] != '*' || record[recordSize - 1] != check)
            return fail(at, "a record whose checksum does not match");
        lastRecord = at;
        at += recordSize;
    }
    if (!AllAre(base + at, base + kLogSectorSize, 0xFF))
        return fail(at, "bytes after the last record");
    // The last record's end and the erased bytes after it, and the sector's end.
    const std::uint32_t edge = lastRecord == kHeaderSize ? kHeaderSize : lastRecord;
    AddSpan(proof.readBack, sector + edge,
            sector + std::min<std::uint32_t>(kLogSectorSize, at + kEdgeBytes));
    AddSpan(proof.readBack, sector + kLogSectorSize - kEdgeBytes, sector + kLogSectorSize);
    proof.checks = true;
    return proof;
}

bool DumpHoldsEarlier(const std::vector<std::uint8_t>& earlier,
                      const std::vector<std::uint8_t>& now) {
    constexpr std::size_t kHeaderCheck = kHeaderStar + 1;
    for (std::size_t i = 0; i < earlier.size(); ++i) {
        if (earlier[i] == 0xFF) continue;
        // A sector still being written then has its count and check byte set
        // when it is closed.
        const std::size_t sector = i - i % kLogSectorSize;
        const bool open =
            sector + 1 < earlier.size() && earlier[sector] == 0xFF && earlier[sector + 1] == 0xFF;
        if (open && i - sector == kHeaderCheck) continue;
        if (i >= now.size() || now[i] != earlier[i]) return false;
    }
    return true;
}

}  // namespace skylift

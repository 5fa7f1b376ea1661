// A kept sector is proved whole: damage anywhere in its records or markers is
// found in the file itself, and what the file cannot prove is read back.
#include "device/track_log_sector_proof.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "support/track_log_sectors.h"

namespace skylift::test {
namespace {

bool Covered(const SectorProof& proof, std::uint32_t address) {
    return std::any_of(proof.readBack.begin(), proof.readBack.end(), [&](const auto& span) {
        return span.first <= address && address < span.second;
    });
}

TEST(TrackLogSectorProof, AWholeSectorChecksAndItsEdgesAreReadBack) {
    std::vector<std::uint8_t> dump = LogSectors(0x30000, 0x2A000);
    // A settings marker among the records of the second sector.
    const std::uint32_t marker = kTestSector + 0x200 + 10 * kTestRecordSize;
    std::fill(dump.begin() + marker, dump.begin() + marker + 7, std::uint8_t{0xAA});
    dump[marker + 7] = 0x02;
    std::fill(dump.begin() + marker + 8, dump.begin() + marker + 12, 0x00);
    std::fill(dump.begin() + marker + 12, dump.begin() + marker + 16, 0xBB);
    // The records after it move on by the marker's 16 bytes.
    std::fill(dump.begin() + marker + 16, dump.begin() + 2 * kTestSector, 0xFF);
    for (std::uint32_t at = marker + 16; at + kTestRecordSize + 4 <= 2 * kTestSector;
         at += kTestRecordSize)
        PutRecord(dump, at, at);

    for (const std::uint32_t sector : {0u, kTestSector}) {
        SCOPED_TRACE(sector);
        const SectorProof proof = ProveSector(dump, sector);
        ASSERT_TRUE(proof.checks) << proof.problem;
        EXPECT_TRUE(Covered(proof, sector));
        EXPECT_TRUE(Covered(proof, sector + 0x1FF));
        EXPECT_TRUE(Covered(proof, sector + kTestSector - 1));
        for (std::size_t i = 1; i < proof.readBack.size(); ++i)
            EXPECT_LT(proof.readBack[i - 1].second, proof.readBack[i].first);
    }
    const SectorProof withMarker = ProveSector(dump, kTestSector);
    for (std::uint32_t at = marker; at < marker + 16; ++at) EXPECT_TRUE(Covered(withMarker, at));
}

TEST(TrackLogSectorProof, DamageInTheFileIsFoundWithoutTheLogger) {
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* problem;
    };
    const std::uint32_t record = 0x200 + 100 * kTestRecordSize;
    const Case cases[] = {
        {"64 bytes zeroed inside the records",
         [&](auto& d) { std::fill(d.begin() + record + 5, d.begin() + record + 69, 0); },
         "checksum"},
        {"one bit of one record", [&](auto& d) { d[record + 3] ^= 0x10; }, "checksum"},
        {"a record's star", [&](auto& d) { d[record + kTestRecordSize - 2] = '+'; }, "checksum"},
        {"bytes after the last record", [](auto& d) { d[kTestSector - 2] = 0x00; },
         "after the last record"},
        {"an erased header marker", [](auto& d) { d[0x1FA] = 0xFF; }, "no sector header"},
        {"a sector still being written", [](auto& d) { d[0] = d[1] = 0xFF; }, "being written"},
        {"records without checksums (format bit 31)", [](auto& d) { d[5] |= 0x80; },
         "checksum of their own"},
        {"satellite fields", [](auto& d) { d[3] |= 0x20; }, "checksum of their own"},
        {"a marker without its tail",
         [&](auto& d) { std::fill(d.begin() + record, d.begin() + record + 7, 0xAA); },
         "settings marker"},
        {"the records cut by an erased run",
         [&](auto& d) { std::fill(d.begin() + record, d.begin() + record + 4, 0xFF); },
         "after the last record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> dump = LogSectors(0x30000, 0x2A000);
        c.damage(dump);
        const SectorProof proof = ProveSector(dump, 0);
        EXPECT_FALSE(proof.checks);
        EXPECT_NE(proof.problem.find(c.problem), std::string::npos) << proof.problem;
        EXPECT_TRUE(proof.readBack.empty());
        // The sector after it is not touched by the damage.
        EXPECT_TRUE(ProveSector(dump, kTestSector).checks);
    }
}

TEST(TrackLogSectorProof, ANewReadHoldsAnEarlierDumpOnlyWithEveryWrittenByte) {
    const std::vector<std::uint8_t> now = LogSectors(0x30000, 0x2A000);
    std::vector<std::uint8_t> earlier = LogSectors(0x30000, 0x1234A);
    earlier.resize(0x1234A);
    // The open sector's header as the logger had it then: its check byte changes
    // when it is closed.
    earlier[kTestSector + 0x1FB] = 0x5C;
    EXPECT_TRUE(DumpHoldsEarlier(earlier, now));  // grown; the open header closed since
    EXPECT_FALSE(DumpHoldsEarlier(earlier, LogSectors(0x30000, 0x2A000, 7)));  // another log
    EXPECT_FALSE(DumpHoldsEarlier(earlier, LogSectors(0x30000, 0x8000)));      // erased, refilled
    EXPECT_FALSE(DumpHoldsEarlier(earlier, {now.begin(), now.begin() + 0x12000}));  // shorter
    std::vector<std::uint8_t> damaged = earlier;
    std::fill(damaged.begin() + 0x4000, damaged.begin() + 0x4040, 0);
    EXPECT_FALSE(DumpHoldsEarlier(damaged, now));
    EXPECT_TRUE(DumpHoldsEarlier({}, now));
}

}  // namespace
}  // namespace skylift::test

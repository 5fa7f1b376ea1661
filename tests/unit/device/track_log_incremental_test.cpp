// An incremental read: the earlier dump's complete sectors kept only when the
// logger still holds them, and the result always what a full read gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "device/track_log_earlier_dump.h"
#include "device/track_log_reader.h"
#include "device/track_log_sector_proof.h"
#include "support/fake_track_logger.h"
#include "support/track_log_sectors.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

// Four sectors of 0x10000 bytes, the unit in which an earlier dump is kept or dropped.
constexpr std::uint32_t kFlash = 0x40000;

// Bytes the reads asked for below an address.
std::uint32_t BytesReadBelow(const std::vector<std::string>& sent, std::uint32_t below) {
    std::uint32_t bytes = 0;
    for (const auto& body : sent) {
        unsigned address = 0, length = 0;
        // Both numbers are hexadecimal, and sentences other than memory reads fail the match. A
        // request that crosses the limit counts only as far as the limit: 0x800 bytes at 0xFC00
        // with a limit of 0x10000 add 0x400.
        if (std::sscanf(body.c_str(), "PMTK182,7,%8X,%8X", &address, &length) == 2 &&
            address < below)
            bytes += std::min<std::uint32_t>(length, below - address);
    }
    return bytes;
}

// The memory is generated up to the write address, so a dump cut from its front is what an earlier
// read of the same log would have left.
struct Logger {
    FakeTrackLogger fake{kFlash};
    Logger(std::uint32_t writeAddress) {
        fake.memory = LogSectors(kFlash, writeAddress);
        fake.flashId = "C22012C2";
        fake.writeAddress = writeAddress;
    }
};

TrackLogReading ReadFrom(FakeTrackLogger& logger,
                         std::optional<std::vector<std::uint8_t>> earlier = std::nullopt) {
    VirtualClock clock;
    TrackLogReader reader(logger, clock);
    // Only nullopt means that there is no earlier dump. An empty vector is still handed to the
    // reader, and the "empty file" case below depends on that.
    if (earlier) reader.SetEarlierDump(std::move(*earlier));
    return reader.Read("COM3");
}

TEST(TrackLogIncremental, OnlyWhatFollowsTheEarlierCompleteSectorsIsRead) {
    struct Case {
        const char* name;
        std::uint32_t earlierEnd, writeAddress, kept;
    };
    // The sector in which the earlier dump ends is not kept: 0x1234A keeps one sector and 0x2A000
    // keeps two. That holds even for a dump ending exactly at 0x20000, which keeps 0x10000
    // although its second sector is there in full.
    const Case cases[] = {
        {"grew into the next sector", 0x1234A, 0x2A000, 0x10000},
        {"grew by one sector", 0x2A000, 0x3A000, 0x20000},
        {"did not grow", 0x2A000, 0x2A000, 0x20000},
        {"ended on a sector boundary", 0x20000, 0x20400, 0x10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logger logger(c.writeAddress);
        const std::vector<std::uint8_t> earlier(logger.fake.memory.begin(),
                                                logger.fake.memory.begin() + c.earlierEnd);
        const TrackLogReading full = ReadFrom(logger.fake);
        ASSERT_EQ(full.status, TrackLogStatus::kComplete) << full.reason;

        // A second logger with the same contents, so that Received() holds the requests of the
        // incremental read alone and the byte count below is not swollen by the full read.
        Logger again(c.writeAddress);
        const TrackLogReading reading = ReadFrom(again.fake, earlier);
        ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
        EXPECT_EQ(reading.data, full.data);
        // The reader's own figure is not enough, so the requests are added up too: with 0x10000
        // kept, fewer than 2048 bytes may have been asked for below that address.
        EXPECT_EQ(reading.bytesKept, c.kept);
        EXPECT_TRUE(reading.fullReadReason.empty()) << reading.fullReadReason;
        // Below what was kept, only the places the file cannot prove were read.
        EXPECT_LT(BytesReadBelow(again.fake.Received(), c.kept), c.kept / 32);
    }
}

TEST(TrackLogIncremental, AnyDoubtMeansAFullReadWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(FakeTrackLogger&, std::vector<std::uint8_t>&)> change;
        const char* reason;
    };
    // Each case changes either the logger or the earlier dump, starting from a dump of 0x1234A
    // bytes and a logger that has since written up to 0x2A000. Unchanged, that pair would keep one
    // sector, so the change alone is what forces the full read.
    const Case cases[] = {
        {"erased and shorter", [](FakeTrackLogger& l, auto&) { l.writeAddress = 0x8000; },
         "below the earlier file's end"},
        {"erased and written again",
         [](FakeTrackLogger& l, auto&) { l.memory = LogSectors(kFlash, l.writeAddress, 7); },
         "other bytes than the earlier file at 0x00F"},
        {"other format bits", [](FakeTrackLogger& l, auto&) { l.memory[2] ^= 0x01; },
         "other bytes than the earlier file at 0x000000"},
        {"wrapped",
         [](FakeTrackLogger& l, auto&) {
             l.status = 0x102;  // overwrite when full; the sectors behind are written
             // The write address lies in the sector at 0x20000, so this puts a header in the
             // sector after it, which would still be erased if the log had not wrapped.
             PutHeader(l.memory, 0x30000, 100);
         },
         "wrapped"},
        {"no dump", [](FakeTrackLogger&, auto& e) { e.assign(0x18000, 'x'); }, "no track log dump"},
        {"empty file", [](FakeTrackLogger&, auto& e) { e.clear(); }, "no track log dump"},
        {"no complete sector", [](FakeTrackLogger&, auto& e) { e.resize(0x8000); },
         "no complete sector"},
        {"an open sector among those kept", [](FakeTrackLogger&, auto& e) { e[0] = e[1] = 0xFF; },
         "being written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logger logger(0x2A000);
        std::vector<std::uint8_t> earlier(logger.fake.memory.begin(),
                                          logger.fake.memory.begin() + 0x1234A);
        c.change(logger.fake, earlier);
        // The reference is read after the change, so the result is compared with what the logger
        // holds now and not with what the earlier dump was cut from.
        const TrackLogReading full = ReadFrom(logger.fake);
        ASSERT_EQ(full.status, TrackLogStatus::kComplete) << full.reason;
        const TrackLogReading reading = ReadFrom(logger.fake, earlier);
        ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
        EXPECT_EQ(reading.data, full.data);
        EXPECT_EQ(reading.bytesKept, 0u);
        EXPECT_NE(reading.fullReadReason.find(c.reason), std::string::npos)
            << reading.fullReadReason;
    }
}

TEST(TrackLogIncremental, AKeptSectorThatDoesNotCheckIsReadAgainFromTheLogger) {
    // Damage in the file costs only the damaged sector, unlike a difference on the logger, which
    // throws out the whole dump. Of the two complete sectors, the one at 0x000000 stays and the
    // one at 0x010000 is read again.
    Logger logger(0x3A000);
    std::vector<std::uint8_t> earlier(logger.fake.memory.begin(),
                                      logger.fake.memory.begin() + 0x2A000);
    // 64 bytes zeroed inside the second sector's records.
    std::fill(earlier.begin() + 0x14000, earlier.begin() + 0x14040, 0);
    const TrackLogReading full = ReadFrom(logger.fake);
    ASSERT_EQ(full.status, TrackLogStatus::kComplete) << full.reason;
    const TrackLogReading reading = ReadFrom(logger.fake, earlier);
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_EQ(reading.data, full.data);
    EXPECT_EQ(reading.bytesKept, 0x10000u);
    EXPECT_EQ(reading.sectorsReadAgain, 1u);
    EXPECT_NE(reading.readAgainReason.find("0x010000"), std::string::npos)
        << reading.readAgainReason;
    // ReadFrom was given a copy, so earlier still has its zeroed bytes here, while the new reading
    // has the logger's. The new dump therefore does not contain the old one.
    EXPECT_FALSE(DumpHoldsEarlier(earlier, reading.data));
}

TEST(TrackLogIncremental, OneWrongByteOnTheLoggerWhereTheFileCannotProveItselfMeansAFullRead) {
    // A header, and the erased bytes after a sector's last record: no checksum
    // covers them, so they are compared with the logger.
    for (const std::uint32_t at : {0x10005u, 0x1FFFDu}) {
        SCOPED_TRACE(at);
        Logger logger(0x3A000);
        const std::vector<std::uint8_t> earlier(logger.fake.memory.begin(),
                                                logger.fake.memory.begin() + 0x2A000);
        // Flipped after the dump was copied, so only the logger differs, by one bit in the second
        // of the two complete sectors.
        logger.fake.memory[at] ^= 0x01;
        const TrackLogReading reading = ReadFrom(logger.fake, earlier);
        ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
        EXPECT_EQ(reading.bytesKept, 0u);
        const std::vector<std::uint8_t> held(logger.fake.memory.begin(),
                                             logger.fake.memory.begin() + 0x3A000);
        // The result must carry the flipped byte: the logger's memory counts, not the file's.
        EXPECT_EQ(reading.data, held);
        EXPECT_NE(reading.fullReadReason.find("other bytes"), std::string::npos);
    }
}

}  // namespace
}  // namespace skylift::test

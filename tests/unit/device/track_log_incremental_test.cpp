// An incremental read: the earlier dump's complete sectors kept only when the
// logger still holds them, and the result always what a full read gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "device/track_log_earlier_dump.h"
#include "device/track_log_reader.h"
#include "support/fake_track_logger.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

constexpr std::uint32_t kFlash = 0x40000;
constexpr std::uint32_t kSector = 0x10000;

// Every sector with a closed header (count, "*", 0xBB x4) and records after it.
std::vector<std::uint8_t> LogMemory() {
    std::vector<std::uint8_t> memory(kFlash);
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    for (std::uint32_t sector = 0; sector < kFlash; sector += kSector) {
        memory[sector] = 0x10;
        memory[sector + 1] = 0x06;
        memory[sector + 0x1FA] = '*';
        for (int i = 0x1FC; i < 0x200; ++i) memory[sector + i] = 0xBB;
    }
    return memory;
}

struct Logger {
    FakeTrackLogger fake{kFlash};
    Logger(std::uint32_t writeAddress) {
        const std::vector<std::uint8_t> memory = LogMemory();
        HoldTrackLog(fake, writeAddress, [&memory](std::size_t i) { return memory[i]; });
    }
};

TrackLogReading ReadFrom(FakeTrackLogger& logger,
                         std::optional<std::vector<std::uint8_t>> earlier = std::nullopt) {
    VirtualClock clock;
    TrackLogReader reader(logger, clock);
    if (earlier) reader.SetEarlierDump(std::move(*earlier));
    return reader.Read("COM3");
}

TEST(TrackLogIncremental, OnlyWhatFollowsTheEarlierCompleteSectorsIsRead) {
    struct Case {
        const char* name;
        std::uint32_t earlierEnd, writeAddress, kept;
    };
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

        Logger again(c.writeAddress);
        const TrackLogReading reading = ReadFrom(again.fake, earlier);
        ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
        EXPECT_EQ(reading.data, full.data);
        EXPECT_EQ(reading.bytesKept, c.kept);
        EXPECT_TRUE(reading.fullReadReason.empty()) << reading.fullReadReason;
        // Below what was kept, only the few places compared were read.
        std::uint32_t below = 0;
        for (const std::uint32_t address : ReadAddresses(again.fake.Received()))
            if (address < c.kept) ++below;
        EXPECT_LE(below, 3u);
    }
}

TEST(TrackLogIncremental, AnyDoubtMeansAFullReadWithItsReason) {
    struct Case {
        const char* name;
        std::function<void(FakeTrackLogger&, std::vector<std::uint8_t>&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {"erased and shorter", [](FakeTrackLogger& l, auto&) { l.writeAddress = 0x8000; },
         "below the earlier file's end"},
        {"erased and written again",
         [](FakeTrackLogger& l, auto&) {
             for (std::uint32_t i = 0x200; i < 0x20000; ++i) l.memory[i] ^= 0x5A;
         },
         "other bytes than the earlier file at 0x00F800"},
        {"other format bits", [](FakeTrackLogger& l, auto&) { l.memory[2] ^= 0x01; },
         "other bytes than the earlier file at 0x000000"},
        {"wrapped",
         [](FakeTrackLogger& l, auto&) {
             l.status = 0x102;  // overwrite when full; the sectors behind are written
         },
         "wrapped"},
        {"no dump", [](FakeTrackLogger&, auto& e) { e.assign(0x18000, 'x'); }, "no track log dump"},
        {"empty file", [](FakeTrackLogger&, auto& e) { e.clear(); }, "no track log dump"},
        {"no complete sector", [](FakeTrackLogger&, auto& e) { e.resize(0x8000); },
         "no complete sector"},
        {"an open sector among those kept", [](FakeTrackLogger&, auto& e) { e[0] = e[1] = 0xFF; },
         "not a complete one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Logger logger(0x2A000);
        std::vector<std::uint8_t> earlier(logger.fake.memory.begin(),
                                          logger.fake.memory.begin() + 0x1234A);
        c.change(logger.fake, earlier);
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

}  // namespace
}  // namespace skylift::test

// The track log read at a faster line speed: the switch, the fallback before and
// during the read, the speed set back at every end, and a logger that an
// interrupted run left at the faster speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "device/firmware_line_speed.h"
#include "device/track_log_reader.h"
#include "support/fake_track_logger.h"
#include "support/track_log_sectors.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

constexpr std::uint32_t kWriteAddress = 0x1234A;

class TrackLogLineSpeedTest : public ::testing::Test {
  protected:
    TrackLogLineSpeedTest() : logger(kTestFlash) {
        // On its own, i * 13 repeats every 256 bytes as a byte value, which would make the
        // 0x800-byte blocks alike. Adding i / 509 shifts neighbouring blocks against each other,
        // so a block stored at the wrong address shows up in the comparison.
        HoldTrackLog(logger, kWriteAddress, [](std::size_t i) { return i * 13 + i / 509; });
    }

    TrackLogReading Read(std::uint32_t lineSpeed = 115200) {
        TrackLogReaderOptions options;
        options.lineSpeed = lineSpeed;
        TrackLogReader reader(logger, clock, options);
        reader.SetCancelFlag(&cancel);
        // Collects the speed of each progress report, so a test can see at which speed the read
        // began and ended. The list grows over several calls unless the test clears it.
        reader.SetProgressCallback(
            [this](const TrackLogProgress& p) { speeds.push_back(p.lineSpeed); });
        return reader.Read("COM3");
    }

    std::vector<std::uint8_t> Used() const {
        return {logger.memory.begin(), logger.memory.begin() + kWriteAddress};
    }

    // Every end leaves the firmware at its own speed, logging on again.
    void ExpectLeftAtFirmwareSpeed() {
        // Logging on must be the very last sentence, so the speed has to be set back before it.
        // Bit 0x02 of the status is set while the logger is logging.
        EXPECT_EQ(logger.speed, 38400u);
        EXPECT_NE(logger.status & 0x02, 0u);
        EXPECT_EQ(logger.Received().back(), "PMTK182,4");
        EXPECT_FALSE(logger.IsOpen());
    }

    FakeTrackLogger logger;
    VirtualClock clock;
    std::atomic<bool> cancel{false};
    std::vector<std::uint32_t> speeds;
};

TEST_F(TrackLogLineSpeedTest, TheMemoryIsReadAtTheFasterSpeedAndTheFirmwareSetBack) {
    for (const std::uint32_t speed : {115200u, 57600u, 38400u}) {
        SCOPED_TRACE(speed);
        speeds.clear();
        // The rounds share one logger whose list of sentences keeps growing, so this marks where
        // the round's own sentences begin.
        const std::size_t before = logger.Received().size();
        const TrackLogReading reading = Read(speed);
        ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
        EXPECT_EQ(reading.data, Used());
        EXPECT_EQ(reading.lineSpeed, speed);
        EXPECT_FALSE(reading.fellBack);
        EXPECT_TRUE(reading.speedRestored);
        ASSERT_FALSE(speeds.empty());
        EXPECT_TRUE(std::all_of(speeds.begin(), speeds.end(),
                                [speed](std::uint32_t s) { return s == speed; }));
        // Held in a variable so that both iterators below belong to the same vector.
        const auto all = logger.Received();
        const std::vector<std::string> sent(all.begin() + static_cast<std::ptrdiff_t>(before),
                                            all.end());
        const bool switched =
            std::find(sent.begin(), sent.end(), "PMTK251," + std::to_string(speed)) != sent.end();
        // 38400 is the firmware's own speed, so in that round no PMTK251,38400 may go out at all,
        // not even to set the speed back.
        EXPECT_EQ(switched, speed != 38400);
        ExpectLeftAtFirmwareSpeed();
    }
}

TEST_F(TrackLogLineSpeedTest, ALoggerThatIgnoresTheSwitchIsReadAtItsOwnSpeed) {
    logger.speedUnsupported = true;
    const TrackLogReading reading = Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_EQ(reading.data, Used());
    EXPECT_TRUE(reading.fellBack);
    EXPECT_EQ(reading.lineSpeed, 38400u);
    // The host's side has to return as well: it must not stay at 115200 while the logger still
    // talks at 38400.
    EXPECT_EQ(logger.HostSpeed(), 38400u);
    ExpectLeftAtFirmwareSpeed();
}

TEST_F(TrackLogLineSpeedTest, AnswersGoingBadAtTheFasterSpeedFallBackWithNothingReadTwice) {
    logger.garbleFastFrom = 10;  // every answer from the eleventh on, while fast
    const TrackLogReading reading = Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_EQ(reading.data, Used());
    EXPECT_TRUE(reading.fellBack);
    EXPECT_EQ(reading.lineSpeed, 38400u);
    EXPECT_EQ(speeds.back(), 38400u);
    // The spoilt answer's address is asked for until the budget is spent, then
    // once more at the firmware's speed; every other address once.
    const auto reads = ReadAddresses(logger.Received());
    // unique removes only neighbouring repeats, and the list is deliberately not sorted first. If
    // the reader went back to an earlier address after the fallback, that address would survive
    // here and break the order checked next.
    std::vector<std::uint32_t> distinct = reads;
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    EXPECT_TRUE(std::is_sorted(distinct.begin(), distinct.end()));
    EXPECT_EQ(distinct.size(), (kWriteAddress + 0x7FF) / 0x800);
    // The eleventh answer belongs to address 10 * 0x800 = 0x5000. It is asked for once and retried
    // three times while fast, then once at 38400, which makes 5. The other 36 of the 37 blocks are
    // asked for once, hence 41 requests in all.
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 10u * 0x800), 5);
    EXPECT_EQ(reads.size(), distinct.size() + 4);
    ExpectLeftAtFirmwareSpeed();
}

TEST_F(TrackLogLineSpeedTest, ACancelledFastReadLeavesTheLoggerAtItsOwnSpeedWithLoggingOn) {
    int reads = 0;
    // The flag is set from inside the fourth request, so the cancel arrives while the logger is
    // fast and some data has already come in.
    logger.onRead = [&](std::uint32_t) {
        if (++reads == 4) cancel.store(true);
    };
    const TrackLogReading reading = Read();
    EXPECT_EQ(reading.status, TrackLogStatus::kCancelled);
    EXPECT_TRUE(reading.data.empty());
    EXPECT_TRUE(reading.speedRestored);
    ExpectLeftAtFirmwareSpeed();
}

TEST_F(TrackLogLineSpeedTest, ALoggerLeftAtTheFasterSpeedIsFoundAndSetBack) {
    for (const std::uint32_t left : {115200u, 57600u}) {
        SCOPED_TRACE(left);
        logger.speed = left;
        // Asking for 38400 rules out a switch by this run, so the speed that is found and set back
        // can only be the one left behind.
        const TrackLogReading reading = Read(38400);
        ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
        ASSERT_TRUE(reading.foundLeftAt.has_value());
        EXPECT_EQ(*reading.foundLeftAt, left);
        EXPECT_EQ(reading.data, Used());
        ExpectLeftAtFirmwareSpeed();
    }
}

TEST_F(TrackLogLineSpeedTest, SetBackSendsOnlyTestPacketsToALoggerThatDoesNotAnswer) {
    logger.silent = true;
    logger.speed = 115200;
    const PortHandle port = logger.Open("COM3");
    // The search is called directly, without a reader around it, so the test itself opens the
    // port, sets the line to the firmware's speed and closes the port at the end.
    logger.ConfigureLine(port, 38400);
    EXPECT_FALSE(SetBackLoggerLeftFast(logger, port, clock).has_value());
    const auto sent = logger.Received();
    ASSERT_FALSE(sent.empty());
    // Nothing has answered, so nothing that would change a logger's state may be sent, a speed
    // command included. The host's line must also end up at 38400 again, whatever speeds were
    // tried.
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(),
                            [](const std::string& body) { return body == "PMTK000"; }));
    EXPECT_EQ(logger.HostSpeed(), 38400u);
    logger.Close(port);
}

TEST_F(TrackLogLineSpeedTest, AReadWhoseDataCameWholeDoesNotWaitForItsAcknowledgement) {
    // No read is ever acknowledged: only the data counts.
    logger.dropReadAcks = true;
    const TrackLogReading reading = Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_EQ(reading.data, Used());
    // Not one answer timeout of waiting in all.
    const auto sleeps = clock.Sleeps();
    // The limit covers the whole run. Spread over 37 memory reads it leaves about 81 ms for each,
    // so waiting out a missing acknowledgement every time would go far beyond it.
    std::uint64_t waited = 0;
    for (const std::uint32_t ms : sleeps) waited += ms;
    EXPECT_LT(waited, 3000u);
}

}  // namespace
}  // namespace skylift::test

/*
 * Runs TrackLogReader against a fake logger and checks both the reading it returns and the
 * sentences it sent to get there. A good run asks for the status, stops logging if it was on, asks
 * for the write address, reads the memory in blocks, turns logging on again and closes the port.
 * The fixture's Read() makes a new reader each time but shares the logger, the clocks and the
 * cancel flag, so tests that loop over faults make a fresh logger for each round. Failed and
 * cancelled runs are held to the same ending as good ones, and must return no data.
 */
#include "device/track_log_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/fake_track_logger.h"
#include "support/track_log_sectors.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

struct ReadRequest {
    std::uint32_t address, length;
};

// The memory reads among the sentences sent.
std::vector<ReadRequest> ReadRequests(const std::vector<std::string>& sent) {
    std::vector<ReadRequest> reads;
    for (const auto& body : sent) {
        unsigned address = 0, length = 0;
        // Both fields must match as hexadecimal numbers, which leaves out the status queries and
        // the logging commands.
        if (std::sscanf(body.c_str(), "PMTK182,7,%8X,%8X", &address, &length) == 2)
            reads.push_back({address, length});
    }
    return reads;
}

bool Sent(const std::vector<std::string>& sent, const std::string& body) {
    return std::find(sent.begin(), sent.end(), body) != sent.end();
}

// The body of a line without its checksum, changed, with a right checksum again.
std::string Rewritten(const std::string& line, const std::function<void(std::string&)>& change) {
    // Takes off the leading $ and the last three characters, the * and two checksum digits:
    // "$ABC*12" has 7 characters, and 3 from position 1 give "ABC". The new sentence then loses
    // its two line end characters, because the line came in without them. With a right checksum,
    // the reader has to find the fault in the contents.
    std::string body = line.substr(1, line.size() - 4);
    change(body);
    const std::string sentence = NmeaSentence(body);
    return sentence.substr(0, sentence.size() - 2);
}

class TrackLogReaderTest : public ::testing::Test {
  protected:
    TrackLogReaderTest() : logger(kTestFlash) {
        // The write address is in the second sector.
        HoldTrackLog(logger, 0x1234A, [](std::size_t i) { return i * 7 + i / 251; });
    }

    TrackLogReading Read() {
        TrackLogReader reader(logger, clock);
        reader.SetCancelFlag(&cancel);
        // Progress is timed by nowMs, which stands still until a test moves it, and not by the
        // virtual clock that the waits use. That makes the speed and the time left exact.
        reader.SetTimeSource([this] { return nowMs; });
        reader.SetProgressCallback(
            [this](const TrackLogProgress& progress) { progress_.push_back(progress); });
        return reader.Read("COM3");
    }

    std::vector<std::uint8_t> MemoryUpTo(std::uint32_t end) const {
        return {logger.memory.begin(), logger.memory.begin() + end};
    }

    FakeTrackLogger logger;
    VirtualClock clock;
    std::atomic<bool> cancel{false};
    std::uint64_t nowMs = 0;
    std::vector<TrackLogProgress> progress_;
};

TEST_F(TrackLogReaderTest, ReadsUpToTheWriteAddressWithLoggingStoppedMeanwhile) {
    const TrackLogReading reading = Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_EQ(reading.data, MemoryUpTo(0x1234A));
    EXPECT_EQ(reading.writeAddress, 0x1234Au);
    EXPECT_EQ(reading.flashSize, kTestFlash);
    EXPECT_FALSE(reading.flashSizeAssumed);
    EXPECT_FALSE(reading.wrapped);
    EXPECT_EQ(reading.retries, 0u);

    const auto sent = logger.Received();
    ASSERT_GE(sent.size(), 5u);
    // Logging stops before the write address is asked for, and is on again at the end.
    EXPECT_EQ(sent[0], "PMTK182,2,7");
    EXPECT_EQ(sent[1], "PMTK182,5");
    EXPECT_EQ(sent[2], "PMTK182,2,8");
    EXPECT_EQ(sent.back(), "PMTK182,4");
    EXPECT_TRUE(reading.loggingWasOn && reading.loggingRestarted);
    EXPECT_NE(logger.status & 0x02, 0u);
    // rfind with position 0 looks at the start of the body only, so this catches the erase command
    // whatever parameters follow it.
    for (const auto& body : sent) EXPECT_NE(body.rfind("PMTK182,6", 0), 0u) << "never erase";

    // The requests must join up without a gap or an overlap. None may cross a 0x10000 sector
    // boundary, and the last one is shortened to stop exactly at the write address: from 0x12000
    // it asks for 0x34A bytes.
    std::uint32_t next = 0;
    for (const auto& read : ReadRequests(sent)) {
        EXPECT_EQ(read.address, next);
        EXPECT_TRUE(read.length > 0 && read.length <= 0x800 && read.length % 2 == 0);
        EXPECT_EQ(read.address / 0x10000, (read.address + read.length - 1) / 0x10000)
            << std::hex << read.address;
        next = read.address + read.length;
    }
    EXPECT_EQ(next, 0x1234Au);
    EXPECT_FALSE(logger.IsOpen());
}

TEST_F(TrackLogReaderTest, LoggingThatWasOffStaysOff) {
    // Bit 0x02 is clear, so logging is off before the read. Sending the start command at the end
    // would then change the logger's setting.
    logger.status = 0x104;
    const TrackLogReading reading = Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    const auto sent = logger.Received();
    EXPECT_FALSE(Sent(sent, "PMTK182,5"));
    EXPECT_FALSE(Sent(sent, "PMTK182,4"));
    EXPECT_FALSE(reading.loggingWasOn);
    EXPECT_EQ(logger.status & 0x02, 0u);
}

TEST_F(TrackLogReaderTest, AnswersInPiecesAmongOtherSentencesAreAssembled) {
    // Bytes travel as two hex digits each, so the answer to a 0x800-byte request has over 4096
    // characters and takes more than 580 pieces of 7. The reader has to carry an unfinished line
    // over from one port read to the next.
    logger.readPiece = 7;
    logger.chatter = true;
    const TrackLogReading reading = Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_EQ(reading.data, MemoryUpTo(0x1234A));
}

// One way to damage an answer. The function gets the line without its line end and returns what is
// sent in its place; nullopt means that the answer does not come at all.
struct Spoiling {
    const char* name;
    std::function<std::optional<std::string>(std::string)> spoil;
};

std::vector<Spoiling> Spoilings() {
    return {
        {"wrong checksum",
         [](std::string line) {
             // The last character is a checksum digit. A 0 becomes 1 and anything else becomes 0,
             // so the digit differs in every case.
             line.back() = line.back() == '0' ? '1' : '0';
             return std::optional(line);
         }},
        {"from the wrong address",
         [](std::string line) {
             // Characters 10 to 17 are the eight address digits, so this changes the last one:
             // 00002800 becomes 0000280F.
             return std::optional(Rewritten(line, [](std::string& body) { body[17] = 'F'; }));
         }},
        {"odd length",
         [](std::string line) {
             // Losing one hex digit leaves half a byte at the end.
             return std::optional(Rewritten(line, [](std::string& body) { body.pop_back(); }));
         }},
        {"too long",
         [](std::string line) {
             // Adds 4096 hex digits, which is 0x800 bytes more than the longest request asks for.
             return std::optional(
                 Rewritten(line, [](std::string& body) { body += std::string(2 * 0x800, 'A'); }));
         }},
        {"no bytes",
         [](std::string line) {
             // Keeps the 19 characters up to and including the comma after the address, so the
             // sentence is well formed but carries no data.
             return std::optional(Rewritten(line, [](std::string& body) { body.resize(19); }));
         }},
        {"cut short", [](std::string line) { return std::optional(line.substr(0, 100)); }},
        {"missing", [](std::string) { return std::optional<std::string>(); }},
    };
}

TEST_F(TrackLogReaderTest, ASpoiltAnswerIsAskedForAgainFromTheExpectedAddress) {
    for (const Spoiling& spoiling : Spoilings()) {
        SCOPED_TRACE(spoiling.name);
        // A fresh logger for each fault, because the requests are counted below and the answers
        // have to be numbered from 0 again.
        FakeTrackLogger fresh(kTestFlash);
        CopyTrackLog(logger, fresh);
        fresh.spoil = [&spoiling](int answer, std::string line) {
            // Answers count from 0, so number 5 is the sixth block, at 5 * 0x800 = 0x2800. Only
            // this one is spoilt; the repeated request gets number 6 and goes through.
            return answer == 5 ? spoiling.spoil(line) : std::optional(line);
        };
        TrackLogReader reader(fresh, clock);
        const TrackLogReading reading = reader.Read("COM3");
        ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
        EXPECT_EQ(reading.data, MemoryUpTo(0x1234A));
        EXPECT_EQ(reading.retries, 1u);
        const auto reads = ReadRequests(fresh.Received());
        EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                                [](const ReadRequest& r) { return r.address == 0x2800; }),
                  2);
    }
}

TEST_F(TrackLogReaderTest, AnAnswerThatStaysSpoiltFailsTheReadAfterThreeRetries) {
    for (const Spoiling& spoiling : Spoilings()) {
        SCOPED_TRACE(spoiling.name);
        FakeTrackLogger fresh(kTestFlash);
        CopyTrackLog(logger, fresh);
        fresh.spoil = [&spoiling](int answer, std::string line) {
            // From number 5 on every answer is spoilt, the repeats too, so the reader never gets
            // past 0x2800 at either speed.
            return answer >= 5 ? spoiling.spoil(line) : std::optional(line);
        };
        TrackLogReader reader(fresh, clock);
        const TrackLogReading reading = reader.Read("COM3");
        EXPECT_EQ(reading.status, TrackLogStatus::kFailed);
        EXPECT_NE(reading.reason.find("0x002800"), std::string::npos) << reading.reason;
        // Five good blocks had arrived by then, but a failed read hands over none of them.
        EXPECT_TRUE(reading.data.empty());
        const auto reads = ReadRequests(fresh.Received());
        // Four times at the faster speed, then four at the firmware's own.
        EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                                [](const ReadRequest& r) { return r.address == 0x2800; }),
                  8);
        EXPECT_EQ(fresh.Received().back(), "PMTK182,4") << "logging must be on again";
        EXPECT_FALSE(fresh.IsOpen());
    }
}

TEST_F(TrackLogReaderTest, WhatGoesWrongBeforeTheReadIsNamed) {
    struct Case {
        const char* name;
        std::function<void(FakeTrackLogger&)> setUp;
        TrackLogStatus status;
        const char* reason;
    };
    // Each reason is only a part of the expected message. The cases follow the order in which a
    // run can fail, from opening the port to losing it in the middle of the memory.
    const Case cases[] = {
        {"no port", [](FakeTrackLogger& l) { l.portName = "COM9"; },
         TrackLogStatus::kPortUnavailable, "COM3 cannot be opened"},
        {"silent", [](FakeTrackLogger& l) { l.silent = true; }, TrackLogStatus::kNoLogger,
         "no logger answers on COM3"},
        {"line speed refused", [](FakeTrackLogger& l) { l.refusesSpeed = true; },
         TrackLogStatus::kFailed, "COM3 refused the line speed of 38400 bit/s"},
        {"no log commands", [](FakeTrackLogger& l) { l.unsupported = true; },
         TrackLogStatus::kUnsupported, "log cannot be read"},
        {"write address beyond the flash", [](FakeTrackLogger& l) { l.writeAddress = 0x40002; },
         TrackLogStatus::kFailed, "beyond its flash"},
        {"port lost",
         [](FakeTrackLogger& l) {
             l.writeAddress = 0x8000;
             // 0x8000 bytes take 16 requests, so at answer 3 the read is under way and far from
             // its end.
             l.vanishAtAnswer = 3;
         },
         TrackLogStatus::kFailed, "the port was lost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTrackLogger fresh(kTestFlash);
        // The memory is not given a track log, since no case here should get through a whole read.
        fresh.flashId = kTestFlashId;
        c.setUp(fresh);
        TrackLogReader reader(fresh, clock);
        const TrackLogReading reading = reader.Read("COM3");
        EXPECT_EQ(reading.status, c.status);
        EXPECT_NE(reading.reason.find(c.reason), std::string::npos) << reading.reason;
        EXPECT_TRUE(reading.data.empty());
        EXPECT_FALSE(fresh.IsOpen());
        for (const auto& body : fresh.Received()) EXPECT_NE(body.rfind("PMTK182,6", 0), 0u);
    }
}

// A line that never falls silent: every read finds the same bytes.
class EndlessPort : public SerialPortApi {
  public:
    explicit EndlessPort(std::string bytes) : m_bytes(std::move(bytes)) {}
    PortHandle Open(const std::string&) override { return 0x300; }
    bool ConfigureLine(PortHandle, std::uint32_t) override { return true; }
    bool SetupQueues(PortHandle, std::uint32_t, std::uint32_t) override { return true; }
    bool SetNonWaitingTimeouts(PortHandle) override { return true; }
    // Hands out the same bytes from the start on each call, whatever was written before, and never
    // reports 0 bytes. A wait that ended only when the line fell quiet would loop forever here.
    bool Read(PortHandle, std::uint8_t* buffer, std::uint32_t count, std::uint32_t* got) override {
        *got = static_cast<std::uint32_t>(std::min<std::size_t>(count, m_bytes.size()));
        std::copy(m_bytes.begin(), m_bytes.begin() + *got, buffer);
        return true;
    }
    bool Write(PortHandle, const std::uint8_t*, std::uint32_t count,
               std::uint32_t* written) override {
        *written = count;
        return true;
    }
    bool Purge(PortHandle) override { return true; }
    bool Close(PortHandle) override { return true; }

  private:
    std::string m_bytes;
};

TEST_F(TrackLogReaderTest, ALineThatNeverFallsSilentStillEndsEveryWait) {
    const std::string cases[] = {
        NmeaSentence("PMTK001,182,2,3"),  // the query's acknowledgement, over and over
        NmeaSentence("GPGGA,120000.000,4807.038,N"),
        std::string(300, '\x55'),  // noise without line ends
    };
    for (const std::string& bytes : cases) {
        EndlessPort port(bytes);
        TrackLogReader reader(port, clock);
        const TrackLogReading reading = reader.Read("COM3");
        // An acknowledgement alone does not count as a logger: the answer to the query has to come
        // as well. The noise never completes a line, so the wait must also end without a single
        // sentence.
        EXPECT_EQ(reading.status, TrackLogStatus::kNoLogger) << bytes.substr(0, 20);
    }
}

TEST_F(TrackLogReaderTest, AWrappedOverwritingLogIsReadWhole) {
    logger.status = 0x102;  // logging, overwrite when full
    // The write address is in the second sector, so the one at 0x20000 shows whether the log has
    // wrapped. It holds data at first, so everything up to the end of the flash belongs to the log
    // and not just the part below 0x10100.
    logger.writeAddress = 0x10100;
    TrackLogReading reading = Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_TRUE(reading.wrapped);
    EXPECT_EQ(reading.data, MemoryUpTo(kTestFlash));

    // Not wrapped yet: the sector after the one being written is erased.
    std::fill(logger.memory.begin() + 0x20000, logger.memory.end(), 0xFF);
    reading = Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_FALSE(reading.wrapped);
    EXPECT_EQ(reading.data, MemoryUpTo(0x10100));
}

TEST_F(TrackLogReaderTest, WithoutAFlashIdTheUsualSizeIsAssumed) {
    FakeTrackLogger big(0x200000);
    big.flashId.reset();
    // Sixteen bytes below the end of a 0x200000-byte flash. If a smaller size were assumed, this
    // address would be refused as beyond the flash.
    big.writeAddress = 0x1FFFF0;
    TrackLogReader reader(big, clock);
    const TrackLogReading reading = reader.Read("COM3");
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    EXPECT_TRUE(reading.flashSizeAssumed);
    EXPECT_EQ(reading.flashSize, 0x200000u);
    EXPECT_EQ(reading.data.size(), 0x1FFFF0u);
}

TEST_F(TrackLogReaderTest, ACancelledReadTurnsLoggingBackOnAndKeepsNothing) {
    int reads = 0;
    // Two blocks are in and the third is being asked for when the flag goes up. It must stop the
    // reading but not the steps after it: logging still goes on again and the port is still
    // closed.
    logger.onRead = [&](std::uint32_t) {
        if (++reads == 3) cancel.store(true);
    };
    const TrackLogReading reading = Read();
    EXPECT_EQ(reading.status, TrackLogStatus::kCancelled);
    EXPECT_TRUE(reading.data.empty());
    EXPECT_EQ(logger.Received().back(), "PMTK182,4");
    EXPECT_NE(logger.status & 0x02, 0u);
    EXPECT_FALSE(logger.IsOpen());
}

TEST_F(TrackLogReaderTest, ProgressGivesBytesSpeedAndTimeLeft) {
    // A whole number of blocks, 0x20000 / 0x800 = 64, so each step is a full 0x800 bytes and the
    // speed comes out exact. There are 65 reports, as one is made before the first block.
    logger.writeAddress = 0x20000;
    // Each request takes one second of the time source: 2 KiB/s.
    logger.onRead = [this](std::uint32_t) { nowMs += 1000; };
    const TrackLogReading reading = Read();
    ASSERT_EQ(reading.status, TrackLogStatus::kComplete) << reading.reason;
    ASSERT_EQ(progress_.size(), 0x20000u / 0x800 + 1);
    EXPECT_EQ(progress_.front().bytesRead, 0u);
    for (std::size_t i = 1; i < progress_.size(); ++i) {
        const TrackLogProgress& p = progress_[i];
        EXPECT_EQ(p.bytesTotal, 0x20000u);
        EXPECT_EQ(p.bytesRead, i * 0x800);
        EXPECT_DOUBLE_EQ(p.bytesPerSecond, 2048.0);
        EXPECT_EQ(p.secondsLeft, (0x20000u - p.bytesRead) / 2048);
    }
    EXPECT_EQ(progress_.back().Percent(), 100);
    // Report 32 has 32 * 2048 bytes, or 64 KB, and the other 64 KB take 32 seconds at 2 KB/s. The
    // 115200 is the speed of the line, while the 2.0 KB/s is measured with the time source.
    EXPECT_EQ(FormatTrackLogProgress(progress_[32]),
              "64 KB of 128 KB at 115200 bit/s, 2.0 KB/s, 0:32 left");
    // Before the first block no time has passed, so there is no speed to work with, and both the
    // speed and the time left are omitted.
    EXPECT_EQ(FormatTrackLogProgress(progress_[0]), "0 KB of 128 KB at 115200 bit/s");
    TrackLogProgress kept = progress_[32];
    // 0x1E0000 bytes are 1920 KB. They are named separately at the end and do not count towards
    // the 64 KB or the 128 KB.
    kept.bytesKept = 0x1E0000;
    EXPECT_EQ(FormatTrackLogProgress(kept),
              "64 KB of 128 KB at 115200 bit/s, 2.0 KB/s, 0:32 left; 1920 KB kept from the "
              "earlier file");
}

}  // namespace
}  // namespace skylift::test

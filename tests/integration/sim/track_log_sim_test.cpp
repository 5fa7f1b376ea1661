// The simulated logger's track log: the memory it generates and its answers to
// the log commands, driven through a link that records what it sends.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "nmea.h"
#include "track_log_commands.h"
#include "track_log_memory.h"

namespace skylift::sim {
namespace {

std::uint32_t Le(const std::vector<std::uint8_t>& bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

class RecordingLink : public LoggerLink {
  public:
    std::vector<std::string> sent;
    bool vanished = false;
    bool Send(std::span<const std::uint8_t> bytes) override {
        sent.emplace_back(bytes.begin(), bytes.end());
        return true;
    }
    using LoggerLink::Send;
    void Vanish() override { vanished = true; }
    bool Restart(LoggerMode, std::chrono::milliseconds) override { return false; }
    std::uint32_t LineSpeed() const override { return kFirmwareBaud; }
    void LogReceived(std::span<const std::uint8_t>) override {}
    void Note(const std::string&) override {}
};

TEST(TrackLogMemory, SectorsHoldHeadersAndRecordsOfTheTrack) {
    TrackLogShape shape;
    shape.memorySize = 0x40000;
    shape.points = TrackLogMemory::kRecordsPerSector + 10;
    const TrackLogMemory memory(shape);
    const auto& bytes = memory.Bytes();
    ASSERT_EQ(bytes.size(), 0x40000u);

    // The first sector is closed with its count, the second is being written.
    EXPECT_EQ(Le(bytes, 0, 2), TrackLogMemory::kRecordsPerSector);
    EXPECT_EQ(Le(bytes, 0x10000, 2), 0xFFFFu);
    for (std::size_t sector : {0x0u, 0x10000u}) {
        EXPECT_EQ(Le(bytes, sector + 2, 4), TrackLogMemory::kFormatBits);
        EXPECT_EQ(Le(bytes, sector + 6, 2), 0x0106u);
        EXPECT_EQ(Le(bytes, sector + 8, 4), 50u);
        EXPECT_EQ(bytes[sector + 0x1FA], '*');
        EXPECT_EQ(Le(bytes, sector + 0x1FC, 4), 0xBBBBBBBBu);
    }
    EXPECT_EQ(memory.WriteAddress(), 0x10000u + 0x200 + 10 * TrackLogMemory::kRecordSize);
    // A sector's records end with at least four erased bytes.
    const std::size_t lastEnd = 0x200 + TrackLogMemory::kRecordsPerSector * 38;
    EXPECT_GE(0x10000 - lastEnd, 4u);
    EXPECT_EQ(Le(bytes, lastEnd, 4), 0xFFFFFFFFu);

    // The first record: the track's first point, then "*" and the XOR of its fields.
    const std::vector<TrackPoint> track = GenerateTrack(shape.points);
    EXPECT_EQ(Le(bytes, 0x200, 4), track[0].time);
    double latitude = 0;
    std::memcpy(&latitude, &bytes[0x206], 8);
    EXPECT_EQ(latitude, track[0].latitude);
    std::uint8_t check = 0;
    for (std::size_t i = 0x200; i < 0x200 + 36; ++i) check ^= bytes[i];
    EXPECT_EQ(bytes[0x200 + 36], '*');
    EXPECT_EQ(bytes[0x200 + 37], check);
    EXPECT_EQ(memory.PointsHeld().size(), track.size());
    EXPECT_EQ(track[1].time - track[0].time, 5u);
}

TEST(TrackLogMemory, FullLogsStopOrWrap) {
    TrackLogShape shape;
    shape.memorySize = 0x20000;
    shape.points = 2 * TrackLogMemory::kRecordsPerSector + 100;
    const TrackLogMemory stopped(shape);
    EXPECT_TRUE(stopped.Full());
    EXPECT_EQ(stopped.PointsHeld().size(), 2 * TrackLogMemory::kRecordsPerSector);

    shape.overwrite = true;
    const TrackLogMemory wrapped(shape);
    EXPECT_FALSE(wrapped.Full());
    // The newest points lie in the first sector again, the second keeps older ones.
    EXPECT_EQ(wrapped.WriteAddress(), 0x200u + 100 * TrackLogMemory::kRecordSize);
    const std::vector<TrackPoint> track = GenerateTrack(shape.points);
    EXPECT_EQ(wrapped.PointsHeld().front().time, track[2 * TrackLogMemory::kRecordsPerSector].time);
    EXPECT_EQ(Le(wrapped.Bytes(), 6, 2), 0x0102u);
}

TEST(TrackLogCommands, AMemoryReadIsAnsweredInPacedPiecesThenAcknowledged) {
    TrackLogOptions options;
    options.shape.points = 100;
    TrackLogCommands log(options);
    RecordingLink link;
    const SimTime start{};
    ASSERT_TRUE(log.OnSentence(link, "PMTK182,7,00000000,00001000", start));
    ASSERT_EQ(link.sent.size(), 1u);
    // The next answer goes to the line shortly before the first has left it.
    ASSERT_TRUE(log.NextDeadline().has_value());
    const auto first = *log.NextDeadline() - start;
    EXPECT_GT(first, std::chrono::milliseconds(1000));
    EXPECT_LT(first, std::chrono::milliseconds(1080));
    log.OnTick(link, *log.NextDeadline());
    ASSERT_EQ(link.sent.size(), 3u);
    EXPECT_EQ(link.sent[2], NmeaSentence("PMTK001,182,7,3"));
    EXPECT_FALSE(log.NextDeadline().has_value());

    std::string expected = "PMTK182,8,00000800,";
    for (std::size_t i = 0x800; i < 0x1000; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", log.Memory().Bytes()[i]);
        expected += pair;
    }
    EXPECT_EQ(link.sent[1], NmeaSentence(expected));

    // Requests it cannot serve are refused, not answered with nothing.
    for (const char* bad : {"PMTK182,7,00000000,00000003", "PMTK182,7,001FFFFE,00000004",
                            "PMTK182,7,00000000,00000000", "PMTK182,7,XYZ,00000002"}) {
        link.sent.clear();
        ASSERT_TRUE(log.OnSentence(link, bad, start));
        EXPECT_EQ(link.sent, std::vector<std::string>{NmeaSentence("PMTK001,182,7,0")}) << bad;
    }
}

TEST(TrackLogCommands, QueriesLoggingAndTheFaults) {
    TrackLogOptions options;
    options.shape.points = 100;
    options.faults.answers = {{TrackLogFaults::Kind::kDrop, 0, false},
                              {TrackLogFaults::Kind::kBadChecksum, 1, false},
                              {TrackLogFaults::Kind::kWrongAddress, 2, false},
                              {TrackLogFaults::Kind::kVanish, 4, false}};
    TrackLogCommands log(options);
    RecordingLink link;
    const SimTime now{};
    const auto answer = [&](const std::string& body) {
        link.sent.clear();
        EXPECT_TRUE(log.OnSentence(link, body, now));
        std::string all;
        for (const auto& s : link.sent) all += s;
        return all;
    };
    EXPECT_EQ(answer("PMTK182,2,7"),
              NmeaSentence("PMTK182,3,7,262") + NmeaSentence("PMTK001,182,2,3"));
    EXPECT_EQ(answer("PMTK182,5"), NmeaSentence("PMTK001,182,5,3"));
    EXPECT_EQ(answer("PMTK182,2,7"),
              NmeaSentence("PMTK182,3,7,260") + NmeaSentence("PMTK001,182,2,3"));
    char address[32];
    std::snprintf(address, sizeof address, "PMTK182,3,8,%08X", log.Memory().WriteAddress());
    EXPECT_EQ(answer("PMTK182,2,8"), NmeaSentence(address) + NmeaSentence("PMTK001,182,2,3"));
    EXPECT_EQ(answer("PMTK182,2,9"),
              NmeaSentence("PMTK182,3,9,C22015C2") + NmeaSentence("PMTK001,182,2,3"));
    EXPECT_FALSE(log.OnSentence(link, "PMTK492", now));

    // Answer 0 dropped: only the acknowledgement.
    EXPECT_EQ(answer("PMTK182,7,00000000,00000010"), NmeaSentence("PMTK001,182,7,3"));
    // Answer 1 with a wrong checksum.
    std::string line = answer("PMTK182,7,00000000,00000010");
    line = line.substr(0, line.find("\r\n"));
    EXPECT_FALSE(CheckedBody(line).has_value());
    // Answer 2 from another address.
    line = answer("PMTK182,7,00000000,00000010");
    EXPECT_EQ(line.rfind("$PMTK182,8,00000800,", 0), 0u) << line.substr(0, 40);
    // Answer 3 good, answer 4 never comes: the port vanishes.
    line = answer("PMTK182,7,00000000,00000010");
    EXPECT_EQ(line.rfind("$PMTK182,8,00000000,", 0), 0u);
    EXPECT_FALSE(link.vanished);
    answer("PMTK182,7,00000000,00000010");
    EXPECT_TRUE(link.vanished);

    // The update's wipe.
    log.EraseMemory();
    EXPECT_EQ(log.Memory().WriteAddress(), 0u);
    EXPECT_EQ(log.Memory().Bytes()[0], 0xFF);

    TrackLogOptions unsupported;
    unsupported.faults.unsupported = true;
    TrackLogCommands none(unsupported);
    link.sent.clear();
    EXPECT_TRUE(none.OnSentence(link, "PMTK182,2,7", now));
    EXPECT_EQ(link.sent, std::vector<std::string>{NmeaSentence("PMTK001,182,1")});
}

TEST(TrackLogMemory, ALogGivenAsBytesOrAsALaterTripOfTheRide) {
    TrackLogShape given;
    given.memorySize = 0x20000;
    given.given = {0x01, 0x02, 0x03};
    const TrackLogMemory fromBytes(given);
    EXPECT_EQ(fromBytes.WriteAddress(), 3u);
    EXPECT_EQ(fromBytes.Bytes()[2], 0x03);
    EXPECT_EQ(fromBytes.Bytes()[3], 0xFF);
    given.writeAddress = 0x10000;
    EXPECT_EQ(TrackLogMemory(given).WriteAddress(), 0x10000u);

    TrackLogShape later;
    later.points = 10;
    later.firstPoint = 500;
    const TrackLogMemory trip(later);
    ASSERT_EQ(trip.PointsHeld().size(), 10u);
    EXPECT_EQ(trip.PointsHeld()[0].time, GenerateTrack(501)[500].time);
    EXPECT_EQ(Le(trip.Bytes(), TrackLogMemory::kHeaderSize, 4), GenerateTrack(501)[500].time);
}

TEST(TrackLogCommands, AWrongByteIsAnsweredOtherThanItLiesWithItsChecksumRight) {
    TrackLogOptions options;
    options.shape.points = 100;
    options.faults.wrongByteAt = 0x205;
    TrackLogCommands log(options);
    RecordingLink link;
    ASSERT_TRUE(log.OnSentence(link, "PMTK182,7,00000200,00000010", SimTime{}));
    log.OnTick(link, *log.NextDeadline());
    const std::string line = link.sent.at(0).substr(0, link.sent.at(0).find("\r\n"));
    ASSERT_TRUE(CheckedBody(line).has_value());
    char lies[3];
    std::snprintf(lies, sizeof lies, "%02X", log.Memory().Bytes()[0x205] ^ 0x5A);
    EXPECT_EQ(line.substr(std::string("$PMTK182,8,00000200,").size() + 10, 2), lies);
}

}  // namespace
}  // namespace skylift::sim

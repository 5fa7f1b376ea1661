#include "device/track_log_sentences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/sentence_assembler.h"
#include "device/track_log_dump.h"

namespace skylift::test {
namespace {

// A sentence as it arrives, without its line end.
std::string Line(const std::string& body) {
    const std::string line = NmeaSentence(body);
    return line.substr(0, line.size() - 2);
}

std::string HexBytes(std::size_t count, unsigned start = 0) {
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", static_cast<unsigned>((start + i) & 0xFF));
        hex += pair;
    }
    return hex;
}

TEST(TrackLogSentences, MemoryAnswersAreCheckedBeforeTheirBytesAreTaken) {
    struct Case {
        std::string line;
        LogDataError error;
        std::uint32_t address;
        std::size_t length;
    };
    const std::string good = Line("PMTK182,8,00010800," + HexBytes(4));
    std::string badSum = good;
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    const Case cases[] = {
        {good, LogDataError::kNone, 0x10800, 4},
        {Line("PMTK182,8,00000000,00ff7a"), LogDataError::kNone, 0, 3},  // lower-case hex
        {Line("PMTK182,8,001FF800," + HexBytes(0x800)), LogDataError::kNone, 0x1FF800, 0x800},
        {badSum, LogDataError::kChecksum, 0, 0},
        {good.substr(0, good.size() - 3), LogDataError::kChecksum, 0, 0},  // no checksum
        {good.substr(0, 30), LogDataError::kChecksum, 0, 0},               // cut short
        {Line("PMTK182,8,00000000," + HexBytes(0x801)), LogDataError::kTooLong, 0, 0},
        {Line("PMTK182,8,00000000,ABC"), LogDataError::kOddLength, 0, 0},
        {Line("PMTK182,8,00000000,"), LogDataError::kEmpty, 0, 0},
        {Line("PMTK182,8,0000000,AB"), LogDataError::kForm, 0, 0},    // seven digits
        {Line("PMTK182,8,000000000,AB"), LogDataError::kForm, 0, 0},  // nine digits
        {Line("PMTK182,8,0000000G,AB"), LogDataError::kForm, 0, 0},
        {Line("PMTK182,8,00000000,AG"), LogDataError::kForm, 0, 0},
        {Line("PMTK182,8,00000000,AB,CD"), LogDataError::kForm, 0, 0},
        {Line("PMTK182,8,00000000"), LogDataError::kForm, 0, 0},
        {Line("PMTK182,3,8,00000000"), LogDataError::kForm, 0, 0},
        {"", LogDataError::kForm, 0, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(kMaxLogAnswerBytes, 0xEE);
        LogData data;
        EXPECT_EQ(ParseLogData(c.line, data, bytes.data()), c.error) << c.line.substr(0, 60);
        if (c.error != LogDataError::kNone) {
            EXPECT_EQ(bytes[0], 0xEE) << "a refused answer must leave the buffer alone";
            continue;
        }
        EXPECT_EQ(data.address, c.address);
        EXPECT_EQ(data.length, c.length);
    }
    std::vector<std::uint8_t> bytes(kMaxLogAnswerBytes);
    LogData data;
    ASSERT_EQ(ParseLogData(Line("PMTK182,8,00000000,00ff7A"), data, bytes.data()),
              LogDataError::kNone);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0xFF);
    EXPECT_EQ(bytes[2], 0x7A);
}

TEST(TrackLogSentences, AcknowledgementsQueryValuesAndFlashIds) {
    struct AckCase {
        const char* body;
        bool valid;
        int command, flag;
    };
    const AckCase acks[] = {
        {"PMTK001,182,7,3", true, 7, 3}, {"PMTK001,182,1", true, -1, 1},
        {"PMTK001,182,2,0", true, 2, 0}, {"PMTK001,182,7,3,1", false, 0, 0},
        {"PMTK001,182,", false, 0, 0},   {"PMTK001,182,x,3", false, 0, 0},
        {"PMTK001,392,3", false, 0, 0},  {"PMTK001,182,7,12", false, 0, 0},
    };
    for (const auto& c : acks) {
        const auto ack = ParseLogAck(c.body);
        ASSERT_EQ(ack.has_value(), c.valid) << c.body;
        if (!ack) continue;
        EXPECT_EQ(ack->command, c.command) << c.body;
        EXPECT_EQ(ack->flag, c.flag) << c.body;
    }

    EXPECT_EQ(LogQueryValue("PMTK182,3,8,000002DC", LogQuery::kWriteAddress), "000002DC");
    EXPECT_EQ(LogQueryValue("PMTK182,3,8,000002DC", LogQuery::kStatus), std::nullopt);
    EXPECT_EQ(LogQueryValue("PMTK182,3,88,1", LogQuery::kWriteAddress), std::nullopt);
    EXPECT_EQ(ParseHexField("000002DC"), 0x2DCu);
    EXPECT_EQ(ParseHexField("FFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(ParseHexField("100000000"), std::nullopt);
    EXPECT_EQ(ParseHexField("2DC "), std::nullopt);
    EXPECT_EQ(ParseDecimalField("262"), 262u);
    EXPECT_EQ(ParseDecimalField("4294967296"), std::nullopt);
    EXPECT_EQ(ParseDecimalField("-1"), std::nullopt);

    EXPECT_EQ(FlashSizeOfId("C22015C2"), 0x200000u);
    EXPECT_EQ(FlashSizeOfId("EF4016"), 0x400000u);
    EXPECT_EQ(FlashSizeOfId("C22010C2"), 0x10000u);
    EXPECT_EQ(FlashSizeOfId("C2200FC2"), std::nullopt);  // 32 KiB: no logger's
    EXPECT_EQ(FlashSizeOfId("C2201BC2"), std::nullopt);
    EXPECT_EQ(FlashSizeOfId("C220"), std::nullopt);
    EXPECT_EQ(FlashSizeOfId("C22015ZZ"), std::nullopt);
}

TEST(SentenceAssembler, LinesArriveInPiecesAndOverlongOnesAreReportedOnce) {
    SentenceAssembler lines;
    const auto feed = [&lines](const std::string& bytes) {
        std::size_t done = 0;
        std::vector<std::pair<std::string, bool>> out;
        while (done < bytes.size()) {
            while (const auto line = lines.Next()) out.emplace_back(line->text, line->overlong);
            const auto room = lines.Room();
            const std::size_t n = std::min(room.size(), bytes.size() - done);
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(done),
                      bytes.begin() + static_cast<std::ptrdiff_t>(done + n), room.begin());
            lines.Commit(n);
            done += n;
        }
        while (const auto line = lines.Next()) out.emplace_back(line->text, line->overlong);
        return out;
    };
    EXPECT_EQ(feed("$GPGGA,1*00\r\n$PMTK"),
              (std::vector<std::pair<std::string, bool>>{{"$GPGGA,1*00", false}}));
    EXPECT_EQ(feed("001,182,7,3*"), (std::vector<std::pair<std::string, bool>>{}));
    EXPECT_EQ(feed("3F\r\n\r\nbare\n"),
              (std::vector<std::pair<std::string, bool>>{
                  {"$PMTK001,182,7,3*3F", false}, {"", false}, {"bare", false}}));

    // The longest answer fits; a longer line is dropped to its end, and the line
    // after it is whole.
    const std::string longest = Line("PMTK182,8,00000000," + HexBytes(0x800));
    EXPECT_EQ(feed(longest + "\r\n"),
              (std::vector<std::pair<std::string, bool>>{{longest, false}}));
    const std::string overlong = "$PMTK182,8,00000000," + std::string(3 * 4096, 'A');
    const auto out = feed(overlong + "\r\n$GPTXT*00\r\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_TRUE(out[0].second);
    EXPECT_EQ(out[0].first, overlong.substr(0, SentenceAssembler::kOverlongPrefix));
    EXPECT_EQ(out[1], std::make_pair(std::string("$GPTXT*00"), false));
}

TEST(TrackLogDump, TheConversionLineFitsTheFormatBits) {
    std::vector<std::uint8_t> dump(3 * kLogSectorSize, 0xFF);
    EXPECT_EQ(InspectTrackLogDump(dump).writtenSectors, 0u);
    EXPECT_EQ(InspectTrackLogDump(dump).formatBits, std::nullopt);
    EXPECT_EQ(InspectTrackLogDump(dump).converter, "mtk-bin");

    const std::uint8_t header[] = {0xFF, 0xFF, 0x7F, 0x00, 0x02, 0x00, 0x06, 0x01};
    std::copy(std::begin(header), std::end(header), dump.begin());
    std::copy(std::begin(header), std::end(header), dump.begin() + kLogSectorSize);
    TrackLogDumpInfo info = InspectTrackLogDump(dump);
    EXPECT_EQ(info.sectors, 3u);
    EXPECT_EQ(info.writtenSectors, 2u);
    EXPECT_EQ(info.formatBits, 0x0002007Fu);
    EXPECT_EQ(info.converter, "mtk-bin");

    dump[5] = 0x80;  // positions as 4-byte floats
    EXPECT_EQ(InspectTrackLogDump(dump).converter, "m241-bin");

    EXPECT_EQ(GpsBabelCommand("mtk-bin", "/tmp/log.bin", "/tmp/log.gpx"),
              "gpsbabel -t -w -i mtk-bin -f /tmp/log.bin -o gpx -F /tmp/log.gpx");
    EXPECT_EQ(GpsBabelCommand("mtk-bin", "/tmp/my log's.bin", "/tmp/x.gpx"),
              "gpsbabel -t -w -i mtk-bin -f '/tmp/my log'\\''s.bin' -o gpx -F /tmp/x.gpx");
    EXPECT_EQ(GpxPathFor("/tmp/log.bin"), "/tmp/log.gpx");
    EXPECT_EQ(GpxPathFor("/tmp/v1.2/log"), "/tmp/v1.2/log.gpx");
    EXPECT_EQ(GpxPathFor("/tmp/.hidden"), "/tmp/.hidden.gpx");
}

}  // namespace
}  // namespace skylift::test

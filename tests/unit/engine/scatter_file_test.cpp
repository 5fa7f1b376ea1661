/*
 * Feeds short texts to ParseScatterFile and checks either the regions it returns or the error and
 * line number it reports. A refused text leaves the file member empty, which is why the accepting
 * test asserts it before reading regions. The other cases cover malformed lines, texts without a
 * region, and the limits on size and region count.
 */
#include "engine/scatter_file.h"

#include <gtest/gtest.h>

namespace skylift::test {
namespace {

TEST(ScatterFile, ReadsRegionsAndSkipsWhatIsNotOne) {
    // Mixes CRLF with LF, a tab with spaces and 0x with 0X, all of which must parse alike.
    const auto parsed = ParseScatterFile(
        "# flash layout\r\n"
        "\n"
        "ROM 0x00001000 0x000F0000\r\n"
        "{\n"
        "  DATA\t0XABCDEF12  \n"
        "}\n");
    ASSERT_TRUE(parsed.file) << static_cast<int>(parsed.error) << " line " << parsed.line;
    ASSERT_EQ(parsed.file->regions.size(), 2u);
    const ScatterRegion& rom = parsed.file->regions[0];
    EXPECT_EQ(rom.name, "ROM");
    EXPECT_EQ(rom.start, 0x1000u);
    EXPECT_EQ(rom.maxLength, 0xF0000u);
    EXPECT_EQ(parsed.file->regions[1].start, 0xABCDEF12u);
    EXPECT_FALSE(parsed.file->regions[1].maxLength);
}

TEST(ScatterFile, RefusesEveryMalformedLineWithItsNumber) {
    struct Case {
        const char* text;
        std::size_t line;
    };
    // In the address space case 0xFFFFFF00 + 0x101 is 0x100000001, which a 32-bit sum would wrap
    // to 1.
    const Case cases[] = {
        {"ROM\n", 1},
        {"ROM 1000\n", 1},         // no 0x
        {"ROM 0x\n", 1},           // no digits
        {"ROM 0x123456789\n", 1},  // above 32 bits
        {"ROM 0x12G4\n", 1},
        {"# c\nROM 0x0 0x0\n", 2},      // empty region
        {"ROM 0xFFFFFF00 0x101\n", 1},  // past the address space
        {"ROM 0x0 0x10 extra\n", 1},
        {"ROM 0x0 # comment\n", 1},
        {"{ ROM 0x0\n", 1},
        {"ROM\x01 0x0\n", 1},  // control character in the name
        {"ROM 0x0\nRAM\n", 2},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseScatterFile(c.text);
        EXPECT_FALSE(parsed.file) << c.text;
        EXPECT_EQ(parsed.error, ScatterError::kBadLine) << c.text;
        EXPECT_EQ(parsed.line, c.line) << c.text;
    }
}

TEST(ScatterFile, NeedsARegionAndABoundedSize) {
    for (const char* text : {"", "\n\n", "# only a comment", "{\n}\n"}) {
        EXPECT_EQ(ParseScatterFile(text).error, ScatterError::kNoRegion) << text;
    }
    // The filler is one comment, so only the size, 8 bytes over the limit, can refuse it.
    std::string big = "ROM 0x0\n" + std::string(kMaxScatterBytes, '#');
    EXPECT_EQ(ParseScatterFile(big).error, ScatterError::kTooLarge);
    std::string many;
    for (std::size_t i = 0; i <= kMaxScatterRegions; ++i) many += "R 0x0\n";
    EXPECT_EQ(ParseScatterFile(many).line, kMaxScatterRegions + 1);
    EXPECT_TRUE(ParseScatterFile("ROM 0x0").file);  // no final line end
    // The explicit length 8 keeps the NUL, which a plain literal would drop.
    EXPECT_EQ(ParseScatterFile(std::string("ROM 0x0\0", 8)).error, ScatterError::kBadLine);
}

}  // namespace
}  // namespace skylift::test

/*
 * The sentences exchanged with the logger are tested in both directions: those built for sending
 * are compared byte by byte, and received lines yield a body only when start, end and checksum
 * fit. The body is then split into fields, and hex fields are turned into numbers.
 */
#include "tool/nmea.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool/logger_sentences.h"

namespace skylift::test {
namespace {

// Every byte the tool puts on the line, against the texts the firmware knows.
TEST(LoggerSentences, EverySentenceSentKeepsItsBytes) {
    // The checksum is the XOR of the characters between $ and *: for PMTK180 it comes to 3B.
    // Addresses are written from the last byte to the first in two groups of three, so 5F 4E 3D 2C
    // 1B 0A becomes 0A1B2C,3D4E5F.
    struct Case {
        std::string built;
        const char* wire;
    } cases[] = {
        {std::string(kAddressQuery.View()), "$PMTK492*3D\r\n"},
        {std::string(kTestPacket.View()), "$PMTK000*32\r\n"},
        {std::string(kReleaseQuery.View()), "$PMTK605*31\r\n"},
        {std::string(kBootRomRequest.View()), "$PMTK180*3B\r\n"},
        {std::string(kPostUpdateCommand.View()), "$PTVR837*3C\r\n"},
        {NmeaSentence(AddressWriteBody({0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A})),
         "$PMTK392,0A1B2C,3D4E5F*3C\r\n"},
        {NmeaSentence(AddressWriteBody({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})),
         "$PMTK392,FFFFFF,FFFFFF*3A\r\n"},
        {NmeaSentence(LogCommandBody(5)), "$PMTK182,5*20\r\n"},
        {NmeaSentence(LogQueryBody(8)), "$PMTK182,2,8*33\r\n"},
        {NmeaSentence(LogReadBody(0x10800, 0x800)), "$PMTK182,7,00010800,00000800*23\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.built, c.wire);
    EXPECT_EQ(kAddressQuery.Size(), 13u);
    // The terminator follows the 13 counted bytes and is not part of Size or View.
    EXPECT_EQ(kAddressQuery.text[13], '\0');
}

TEST(NmeaFrames, OnlyWholeSentencesWithTheirChecksumAreRead) {
    struct Case {
        const char* line;
        bool checked;
        const char* body;
    } cases[] = {
        {"$PMTK001,0,3*30", true, "PMTK001,0,3"},
        {"$PMTK182,3,8,000002dc*1b", true, "PMTK182,3,8,000002dc"},
        {"$*00", true, ""},
        {"$PMTK001,0,3*31", false, ""},
        {"$PMTK001,0,3*3", false, ""},
        {"$PMTK001,0,3*3G", false, ""},
        {"$PMTK001,0,330", false, ""},
        {"PMTK001,0,3*30", false, ""},
        {"*00", false, ""},
        {"", false, ""},
    };
    // An empty body with checksum 00 is a valid sentence, so a result may be present and still
    // empty. Lower-case checksum digits are accepted too.
    for (const Case& c : cases) {
        const auto body = CheckedSentenceBody(c.line);
        EXPECT_EQ(body.has_value(), c.checked) << c.line;
        if (body && c.checked) {
            EXPECT_EQ(*body, c.body) << c.line;
        }
    }
    // Noise may hold a $ of its own; the sentence starts at the later one. Noise after the
    // checksum is not forgiven, as the next line shows.
    EXPECT_EQ(CheckedSentenceBodyAfterNoise("\x01\xff$x$PMTK001,0,3*30"), "PMTK001,0,3");
    EXPECT_EQ(CheckedSentenceBodyAfterNoise("$PMTK001,0,3*30 noise"), std::nullopt);
    EXPECT_EQ(CheckedSentenceBodyAfterNoise("no sentence"), std::nullopt);
}

TEST(NmeaFrames, FieldsKeepEmptyOnes) {
    using Fields = std::vector<std::string_view>;
    EXPECT_EQ(SentenceFields("A,B"), (Fields{"A", "B"}));
    EXPECT_EQ(SentenceFields(",B,"), (Fields{"", "B", ""}));
    // Fields number one more than the commas, so even an empty body gives one field.
    EXPECT_EQ(SentenceFields(""), (Fields{""}));
}

TEST(HexDigits, ReadInEitherCaseWrittenInUpperCase) {
    const std::string digits = "0123456789ABCDEF";
    for (std::uint8_t v = 0; v < 16; ++v) {
        EXPECT_EQ(HexDigitChar(v), digits[v]);
        EXPECT_EQ(HexDigitValue(digits[v]), v);
    }
    EXPECT_EQ(HexDigitValue('f'), 15);
    // These include the direct neighbours of the digit ranges, such as / before 0, : after 9 and @
    // before A, where a bound off by one would show.
    for (char c : {'G', 'g', 'x', ' ', '\0', '/', ':', '@', '`'}) EXPECT_EQ(HexDigitValue(c), -1);
    EXPECT_EQ(ParseHexField("2dC"), 0x2DCu);
    EXPECT_EQ(ParseHexField(""), std::nullopt);
    // A prefix is not skipped: x is no digit, so the whole field is refused.
    EXPECT_EQ(ParseHexField("0x1F"), std::nullopt);
}

}  // namespace
}  // namespace skylift::test

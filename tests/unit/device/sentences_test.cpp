/*
 * Tests the text handling around the dialog's address exchange: checksums, hex parsing, finding
 * the address reply in a receive buffer and turning it into address bytes. A search yields the
 * position of the tag, and the parser then reads the digit pairs behind it into m_btAddress,
 * writing terminators into the buffer as it goes. It tolerates damaged replies, so a separate
 * check tells whether a reply was complete. The last tests send the command that follows an update
 * and follow the port from open to close.
 */
#include "device/sentences.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/dialog_fixture.h"

namespace skylift::test {
namespace {

using AddressBytes = BluetoothAddress;

class SentencesTest : public ::testing::Test {
  protected:
    // Owns the dialog that dlg refers to, so it has to be declared before it.
    DialogRig rig;
    CSkyliftDlg& dlg = *rig.dlg;

    // A receive buffer as the exchanges fill it: cleared, then one read's bytes.
    struct Received {
        char bytes[kReceiveBufferSize] = {};
        explicit Received(const std::string& read) {
            // Longer text is cut at kReadCount, as one read would deliver it. The bytes behind it
            // stay zero and end the string.
            std::memcpy(bytes, read.data(), std::min(read.size(), std::size_t{kReadCount}));
        }
    };
};

// The sum is the XOR of the characters after "$", written as two upper-case hex digits and a
// terminator: "$P" gives 50, the code of "P", and a lone "$" gives 00.
TEST_F(SentencesTest, ChecksumOfKnownSentences) {
    struct Case {
        const char* text;
        const char* sum;
    } cases[] = {
        {"$PMTK492", "3D"},
        {"$PMTK392,0A1B2C,3D4E5F", "3C"},
        {"$PMTK392,FFFFFF,FFFFFF", "3A"},
        {"$PTVR837", "3C"},
        {"$P", "50"},
        {"$", "00"},
    };
    for (const auto& c : cases) {
        // Filled with non-zero characters so that a missing terminator would show.
        char out[3] = {'x', 'x', 'x'};
        dlg.NmeaChecksum(c.text, out);
        EXPECT_STREQ(out, c.sum) << c.text;
    }
}

TEST_F(SentencesTest, HexDigitChar) {
    const std::string expected = "0123456789ABCDEF";
    for (std::uint8_t v = 0; v < 16; ++v) EXPECT_EQ(HexDigitChar(v), expected[v]);
}

// An optional 0x or 0X is skipped, then digits are taken up to the first character that is not
// hex: "1G" gives 1, "A*" gives 10. With no digit at all the result is 0, so a failure cannot be
// told from a real zero.
TEST_F(SentencesTest, ParseHex) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"0x1f", 31}, {"1F", 31},  {"1f", 31}, {"1G", 1}, {"G1", 0},  {"", 0},     {"0X", 0},
        {"0x", 0},    {"FF", 255}, {"0", 0},   {"*", 0},  {"A*", 10}, {"\r\n", 0}, {"0X0A", 10},
    };
    for (const auto& c : cases) EXPECT_EQ(dlg.ParseHex(c.text), c.value) << '"' << c.text << '"';
}

TEST_F(SentencesTest, ParseHexOfLongTextKeepsLowBits) {
    // Far more digits than an int holds: wraps, never overflows.
    EXPECT_EQ(dlg.ParseHex("123456789ABCDEF0123456789AB") & 0xFF, 0xAB);
}

// The limit bounds where a tag may start, not where it ends. A tag at 79 is found with a limit of
// 80 although its text runs past that, and is missed with 79.
TEST_F(SentencesTest, FindAddressReplyScansBytesUpToLimit) {
    char buffer[kReceiveBufferSize] = {};
    EXPECT_EQ(dlg.FindAddressReply(nullptr, 80), nullptr);
    EXPECT_EQ(dlg.FindAddressReply(buffer, 80), nullptr);

    // Behind a zero byte: found by the byte scan (the exchanges' own search stops there).
    std::memcpy(buffer + 10, "$PMTK592,", 9);
    EXPECT_EQ(dlg.FindAddressReply(buffer, 80), buffer + 10);

    std::memset(buffer, 0, sizeof buffer);
    std::memcpy(buffer + 79, "$PMTK592,", 9);
    EXPECT_EQ(dlg.FindAddressReply(buffer, 80), buffer + 79);
    EXPECT_EQ(dlg.FindAddressReply(buffer, 79), nullptr);

    std::memset(buffer, 0, sizeof buffer);
    // A partial match must not swallow the start of the real tag: "$PMTK59" breaks off at index 7,
    // where the next "$" begins the full one.
    std::memcpy(buffer, "$PMTK59$PMTK592", 15);
    EXPECT_EQ(dlg.FindAddressReply(buffer, 80), buffer + 7);
}

// Bytes are stored in reverse of the text: the first pair, 0A, goes to index 5 and the last, 5F,
// to index 0. Pairs the reply lacks are overwritten as well, so no part of an earlier address
// survives.
TEST_F(SentencesTest, ParseAddressReply) {
    struct Case {
        const char* name;
        std::string read;
        AddressBytes expected;  // bytes 0..5
    } cases[] = {
        {"plain", "$PMTK592,0A1B2C3D4E5F*16\r\n", {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}},
        {"doubled comma", "$PMTK592,,0A1B2C3D4E5F*16\r\n", {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}},
        {"lower case", "$PMTK592,0a1b2c3d4e5f*16\r\n", {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}},
        {"other separator", "$PMTK592;0A1B2C3D4E5F*16\r\n", {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}},
        {"cut by end of read", "$GPGGA,1*00\r\n$PMTK592,0A1B2C3D", {0, 0, 0x3D, 0x2C, 0x1B, 0x0A}},
        // Ten digits: the pair that begins at the "*" gives 0.
        {"ten digits", "$PMTK592,0A1B2C3D4E*16\r\n", {0, 0x4E, 0x3D, 0x2C, 0x1B, 0x0A}},
        // Eight: the pair at the "*" gives 0, the next one reads "6\r".
        {"eight digits", "$PMTK592,0A1B2C3D*16\r\n", {0x06, 0, 0x3D, 0x2C, 0x1B, 0x0A}},
        // Nine digits: a pair whose second character is the "*" gives its first digit.
        {"odd digits", "$PMTK592,0A1B2C3D4*16\r\n", {0x16, 0x04, 0x3D, 0x2C, 0x1B, 0x0A}},
        {"six FF", "$PMTK592,FFFFFFFFFFFF*16\r\n", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"not hex", "$PMTK592,ZZ1B2C3D4E5F*16\r\n", {0x5F, 0x4E, 0x3D, 0x2C, 0x1B, 0}},
    };
    for (const auto& c : cases) {
        Received r(c.read);
        char* tag = std::strstr(r.bytes, kAddressReplyTag);
        ASSERT_NE(tag, nullptr) << c.name;
        // Known non-zero values, so a byte the parser left alone would differ from the expected 0.
        dlg.m_btAddress = {1, 2, 3, 4, 5, 6};
        dlg.ParseAddressReply(tag);
        EXPECT_EQ(dlg.m_btAddress, c.expected) << c.name;
    }
}

TEST_F(SentencesTest, ParseAddressReplyWithoutTagChangesNothing) {
    Received r("$PMTK593,0A1B2C3D4E5F*16\r\n");
    dlg.m_btAddress = {1, 2, 3, 4, 5, 6};
    dlg.ParseAddressReply(r.bytes);
    EXPECT_EQ(dlg.m_btAddress, (AddressBytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(SentencesTest, ParseAddressReplyWritesOnlyInsideTheField) {
    // The latest tags: 72 is the last a search of one 80-byte read can find, 79 the
    // last the reader's own scan reaches. Nothing is written outside tag .. tag + 29.
    struct Case {
        // Where the parser is told to start. In the case 0 and 79 it has to find the tag further
        // on by itself.
        std::size_t pointer;
        std::size_t tag;
    } cases[] = {{72, 72}, {0, 79}, {79, 79}};
    for (const auto& c : cases) {
        char buffer[kReceiveBufferSize];
        // "Q" is neither zero nor a hex digit, so stray writes show up and the text behind the
        // reply adds no digits.
        std::memset(buffer, 'Q', sizeof buffer);
        // Eight tag characters, a comma and eight digits put the "*" at offset 17.
        std::memcpy(buffer + c.tag, "$PMTK592,0A1B2C3D*", 18);
        dlg.ParseAddressReply(buffer + c.pointer);
        // The parser ends the reply field here with a zero byte. Callers must leave room for it
        // behind even the latest tag.
        const std::size_t end = c.tag + kReplyFieldOffset + kReplyFieldLength;
        EXPECT_EQ(buffer[end], '\0') << c.tag;
        EXPECT_EQ(buffer[c.tag + 17], '\0') << c.tag;  // the "*"
        for (std::size_t i = 0; i < sizeof buffer; ++i) {
            if (i == end || i == c.tag + 17) continue;
            const char expected =
                i >= c.tag && i < c.tag + 17 ? "$PMTK592,0A1B2C3D"[i - c.tag] : 'Q';
            ASSERT_EQ(buffer[i], expected) << c.tag << " at " << i;
        }
        EXPECT_EQ(dlg.m_btAddress, (AddressBytes{0, 0, 0x3D, 0x2C, 0x1B, 0x0A})) << c.tag;
    }
}

// Stricter than the parser: exactly twelve hex digits closed by "*" are required. A ten-digit
// reply, which ParseAddressReply turns into an address with a zero byte, is refused here.
TEST_F(SentencesTest, CompleteAddressReply) {
    struct Case {
        const char* read;
        bool complete;
    } cases[] = {
        {"$PMTK592,0A1B2C3D4E5F*16\r\n", true},
        {"$PMTK592,,0a1b2c3d4e5f*16", true},
        {"$PMTK592;0A1B2C3D4E5F*", true},
        {"$PMTK592,0A1B2C3D", false},
        {"$PMTK592,0A1B2C3D4E*16\r\n", false},
        {"$PMTK592,0A1B2C3D4E5F0*16\r\n", false},
        {"$PMTK592,0A1B2C3D4E5G*16\r\n", false},
        {"$PMTK592", false},
        {"$PMTK592,", false},
    };
    for (const auto& c : cases) {
        Received r(c.read);
        EXPECT_EQ(IsCompleteAddressReply(r.bytes), c.complete) << c.read;
    }
}

class PostUpdateCommandTest : public SentencesTest {};

TEST_F(PostUpdateCommandTest, SendsThirteenBytesAndCloses) {
    rig.serial.AddPort("COM1");
    EXPECT_TRUE(dlg.SendPostUpdateCommand());
    EXPECT_EQ(rig.serial.Written("COM1"), "$PTVR837*3C\r\n");
    // The purge comes after the write and before the close, and the whole exchange runs without a
    // single sleep.
    EXPECT_EQ(rig.serial.Log(), (std::vector<std::string>{"open COM1", "write $PTVR837*3C\r\n",
                                                          "purge", "close COM1"}));
    EXPECT_EQ(dlg.m_hPort, 0u);
    EXPECT_EQ(rig.serial.OpenHandles(), 0);
    EXPECT_TRUE(rig.clock.Sleeps().empty());
}

TEST_F(PostUpdateCommandTest, PortThatDoesNotOpenSendsNothing) {
    for (bool busy : {false, true}) {
        // A new rig for each round, so the first round has no COM1 at all and the second has a
        // busy one. Both fail on a single open attempt and leave the handle at 0.
        DialogRig fresh;
        if (busy) fresh.serial.AddPort("COM1").busy = true;
        EXPECT_FALSE(fresh.dlg->SendPostUpdateCommand());
        EXPECT_EQ(fresh.dlg->m_hPort, 0u);
        EXPECT_EQ(fresh.serial.Log(), (std::vector<std::string>{"open-failed COM1"}));
    }
}

}  // namespace
}  // namespace skylift::test

/*
 * Tests how a logger is followed over the serial port after a restart, and how a running one is
 * asked for its firmware release. ListenForRestart polls until it hears a valid sentence, then
 * asks for the release and, when given an address check, reads the address back and may write it
 * once more. It uses its whole wait whatever happens, while AskFirmwareRelease asks at once and
 * returns with the answer. A fake port and a virtual clock drive both, so the waits take no real
 * time and can be checked to the millisecond.
 */
#include "device/restart_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_serial_port.h"
#include "support/restarted_logger.h"
#include "support/virtual_clock.h"

namespace skylift::test {
namespace {

constexpr char kStartUp[] = "$PMTK011,MTKGPS*08\r\n$PMTK010,001*2E\r\n";
// Stops at the "*" so that a test can add a checksum of its own choice.
constexpr char kRelease[] = "$PMTK705,AXN_1.30,SKY0001,R5300X*";
// Compared with everything written to the port, so it also shows how often the query was sent.
constexpr char kReleaseQueryLine[] = "$PMTK605*31\r\n";

// Frames a body as a full sentence. The checksum is the XOR of the bytes between "$" and "*",
// printed as two upper-case hex digits: the body "P" becomes "$P*50" and a line end. The cast
// keeps the sum within one byte even for characters above 0x7F, so the tail fits its buffer.
std::string Sentence(const std::string& body) {
    unsigned sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

// The parser takes a body without "$" and checksum. Two to four fields are accepted and the absent
// ones come back empty; an empty release, an unprintable character or another sentence number
// rejects the whole reply.
TEST(ParseReleaseReply, Fields) {
    struct Case {
        const char* body;
        std::optional<std::vector<std::string>> fields;  // release, build, model, sdk
    };
    const Case cases[] = {
        {"PMTK705,AXN_3.8_3333_16070800,0000", {{"AXN_3.8_3333_16070800", "0000", "", ""}}},
        {"PMTK705,AXN_1.30,SKY0001,R5300X", {{"AXN_1.30", "SKY0001", "R5300X", ""}}},
        {"PMTK705,AXN_1.30,SKY0001,R5300X,1.0", {{"AXN_1.30", "SKY0001", "R5300X", "1.0"}}},
        {"PMTK705,AXN_1.30", std::nullopt},       // one field
        {"PMTK705,A,B,C,D,E", std::nullopt},      // five fields
        {"PMTK705,,0000", std::nullopt},          // no release
        {"PMTK705,AX\x01N,0000", std::nullopt},   // not printable
        {"PMTK706,AXN_1.30,0000", std::nullopt},  // another sentence
        {"PMTK705", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto release = ParseReleaseReply(c.body);
        ASSERT_EQ(release.has_value(), c.fields.has_value());
        // The presence of both sides was just found equal, so from here on both hold a value and
        // may be dereferenced.
        if (!release) continue;
        EXPECT_EQ((std::vector<std::string>{release->release, release->buildId, release->model,
                                            release->sdk}),
                  *c.fields);
    }
    // The empty sdk field is left out of the text rather than shown blank.
    EXPECT_EQ(DescribeRelease(*ParseReleaseReply("PMTK705,AXN_1.30,SKY0001,R5300X")),
              "AXN_1.30 (build SKY0001, model R5300X)");
}

struct Logger {
    FakeSerialPortApi serial;
    VirtualClock clock;
    Logger() { serial.AddPort("COM7"); }
    // What the reads find: one entry per 100 ms poll, "" for silence.
    void Polls(const std::vector<std::string>& reads) {
        for (const auto& read : reads) serial.QueueRead("COM7", read);
    }
    // The virtual clock starts at zero and moves only when something sleeps, so its time is the
    // total wait.
    std::uint64_t Slept() const { return clock.NowMs(); }
};

TEST(ListenForRestart, SpeakingFirmwareIsAskedForItsRelease) {
    Logger logger;
    // Two silent polls come first, then the start-up notice that triggers the query, one more
    // silent poll, and the answer.
    logger.Polls({"", "", kStartUp, "", Sentence("PMTK705,AXN_1.30,SKY0001,R5300X")});
    std::vector<std::uint32_t> shown;
    const RestartReport report = ListenForRestart(logger.serial, "COM7", 38400, logger.clock, 35000,
                                                  [&](std::uint32_t s) { shown.push_back(s); });
    EXPECT_TRUE(report.spoke);
    ASSERT_TRUE(report.release);
    EXPECT_EQ(report.release->release, "AXN_1.30");
    // The answer came in time, so the query was sent exactly once.
    EXPECT_EQ(logger.serial.Written("COM7"), kReleaseQueryLine);
    // The wait keeps its whole length, and the port is free when it ends.
    EXPECT_EQ(logger.Slept(), 35000u);
    EXPECT_EQ(logger.serial.OpenHandles(), 0);
    EXPECT_EQ(logger.serial.Log().back(), "close COM7");
    ASSERT_FALSE(shown.empty());
    // The callback is given the seconds left: a wait of 35000 ms starts at 35.
    EXPECT_EQ(shown.front(), 35u);
}

// Only a sentence with a valid checksum counts as speech. Until one arrives nothing is written, so
// in the first two cases the port stays untouched although bytes came in.
TEST(ListenForRestart, EndsWithoutAReleaseWhenTheLoggerStaysSilentOrMute) {
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        bool spoke;
        std::string written;
    };
    const std::string bad = std::string(kRelease) + "00\r\n";  // wrong checksum
    const Case cases[] = {
        {"silent", {}, false, ""},
        {"garbage only", {"\xff\xfe junk\r\n", bad}, false, ""},
        // Speaks but never answers: asked three times, two seconds apart.
        {"never answers",
         {kStartUp},
         true,
         std::string(kReleaseQueryLine) + kReleaseQueryLine + kReleaseQueryLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Logger logger;
        logger.Polls(c.reads);
        const RestartReport report =
            ListenForRestart(logger.serial, "COM7", 38400, logger.clock, 35000);
        EXPECT_EQ(report.spoke, c.spoke);
        EXPECT_FALSE(report.release);
        EXPECT_EQ(logger.serial.Written("COM7"), c.written);
        EXPECT_EQ(logger.Slept(), 35000u);
        EXPECT_EQ(logger.serial.OpenHandles(), 0);
    }
}

TEST(ListenForRestart, BusyPortIsWaitedForWithinTheWait) {
    Logger logger;
    logger.serial.PortNamed("COM7").busy = true;
    const RestartReport report = ListenForRestart(logger.serial, "COM7", 38400, logger.clock, 3000);
    EXPECT_FALSE(report.spoke);
    EXPECT_EQ(logger.Slept(), 3000u);
    // A failed open is tried again every 100 ms, which makes 30 attempts in 3000 ms.
    EXPECT_EQ(logger.serial.OpenAttempts().size(), 30u);
}

// A port that refuses its line settings is never talked to at the wrong speed:
// it is closed and tried again within the wait.
TEST(ListenForRestart, APortThatRefusesItsLineSettingsIsNotTalkedTo) {
    Logger logger;
    logger.serial.PortNamed("COM7").refusesSpeed = true;
    // A start-up notice is waiting in the queue, so a listener that read the port despite the
    // refused settings would report that the logger spoke.
    logger.Polls({kStartUp});
    const RestartReport report = ListenForRestart(logger.serial, "COM7", 38400, logger.clock, 3000);
    EXPECT_FALSE(report.spoke);
    EXPECT_EQ(logger.serial.Written("COM7"), "");
    EXPECT_EQ(logger.Slept(), 3000u);
    EXPECT_EQ(logger.serial.OpenAttempts().size(), 30u);
    EXPECT_EQ(logger.serial.OpenHandles(), 0);

    Logger asked;
    asked.serial.PortNamed("COM7").refusesSpeed = true;
    EXPECT_FALSE(AskFirmwareRelease(asked.serial, "COM7", 38400, asked.clock, 2500));
    EXPECT_EQ(asked.serial.Written("COM7"), "");
    EXPECT_EQ(asked.serial.OpenHandles(), 0);
}

// The restarted logger of the listening tests, answering at every poll.
struct AnsweringLogger : Logger {
    RestartedLogger answers{serial, "COM7", true};
    AnsweringLogger() {
        clock.SetHook([this](std::uint32_t) { answers.Poll(); });
    }
};

TEST(ListenForRestart, AddressIsReadBackAndWrittenOnceMoreWhenItDiffers) {
    // The write command splits the twelve digits into two halves of six, so 0A1B2C3D4E5F becomes
    // 0A1B2C,3D4E5F.
    const std::string writeLine = "$PMTK392,0A1B2C,3D4E5F*3C\r\n";
    struct Case {
        const char* name;
        std::string reported;  // the address the restarted logger reports first
        // How many address writes fail to take. After a lost write the simulated logger reports
        // six FF, which is why the case with one lost write expects FFFFFFFFFFFF as its second
        // reply.
        int lostWrites;
        bool answers, badChecksum, silentAfterWrite;
        AddressReadBack readBack;
        int writes;                        // address writes sent during the wait
        std::vector<std::string> replies;  // every address reported, as it came
    };
    const Case cases[] = {
        {"same", "0A1B2C3D4E5F", 0, true, false, false, AddressReadBack::Same, 0, {"0A1B2C3D4E5F"}},
        {"same in lower case",
         "0a1b2c3d4e5f",
         0,
         true,
         false,
         false,
         AddressReadBack::Same,
         0,
         {"0a1b2c3d4e5f"}},
        {"six FF, the second write takes",
         "FFFFFFFFFFFF",
         0,
         true,
         false,
         false,
         AddressReadBack::SameAfterRewrite,
         1,
         {"FFFFFFFFFFFF", "0A1B2C3D4E5F"}},
        {"six zero bytes, the second write takes",
         "000000000000",
         0,
         true,
         false,
         false,
         AddressReadBack::SameAfterRewrite,
         1,
         {"000000000000", "0A1B2C3D4E5F"}},
        {"another address, the second write does not take",
         "112233445566",
         1,
         true,
         false,
         false,
         AddressReadBack::Different,
         1,
         {"112233445566", "FFFFFFFFFFFF"}},
        {"differs, then silent",
         "112233445566",
         0,
         true,
         false,
         true,
         AddressReadBack::Different,
         1,
         {"112233445566"}},
        {"never answers the query",
         "0A1B2C3D4E5F",
         0,
         false,
         false,
         false,
         AddressReadBack::NoAnswer,
         0,
         {}},
        {"answers with a bad checksum only",
         "0A1B2C3D4E5F",
         0,
         true,
         true,
         false,
         AddressReadBack::NoAnswer,
         0,
         {}},
    };
    // The comparison ignores letter case, yet replies keep the digits as they came. Any
    // difference, be it FF, zeros or another address, leads to one rewrite and a new query. A
    // logger that falls silent after the rewrite still counts as Different, because its first
    // answer stands; NoAnswer is kept for one that gave no valid reply at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnsweringLogger logger;
        logger.answers.address = c.reported;
        logger.answers.lostWrites = c.lostWrites;
        logger.answers.answersAddress = c.answers;
        logger.answers.badChecksum = c.badChecksum;
        logger.answers.silentAfterWrite = c.silentAfterWrite;
        // No sameLogger callback is set here, and the rewrite then goes ahead without asking.
        const AddressCheck check{"0A1B2C3D4E5F", writeLine, {}};
        const RestartReport report =
            ListenForRestart(logger.serial, "COM7", 38400, logger.clock, 35000, {}, &check);
        EXPECT_EQ(report.readBack, c.readBack);
        EXPECT_EQ(report.replies, c.replies);
        // The digits reported are those of the last valid reply, or empty when there was none.
        EXPECT_EQ(report.readDigits, c.replies.empty() ? std::string() : c.replies.back());
        // The release is obtained in every case, so a missing or damaged address reply does not
        // hold it up.
        EXPECT_TRUE(report.release);
        EXPECT_EQ(logger.answers.writes, c.writes);
        const std::string written = logger.serial.Written("COM7");
        EXPECT_EQ(written.find(writeLine) != std::string::npos, c.writes > 0);
        // Asked a few times at most: the release once, the address up to three
        // times, and up to twice more after the second write.
        EXPECT_LE(std::count(written.begin(), written.end(), '\n'), 1 + 3 + 1 + 2);
        // The rewrite and the second read-back happen inside the same wait and do not lengthen it.
        EXPECT_EQ(logger.Slept(), 35000u);
        EXPECT_EQ(logger.serial.OpenHandles(), 0);
    }
}

// Before the rewrite the callback is asked once whether the port still holds the same logger. On
// false nothing is written and the result is AnotherLogger, which keeps one logger's address from
// being written into a different one.
TEST(ListenForRestart, ADifferingAddressIsNotWrittenAgainWhenAnotherLoggerHoldsThePort) {
    const std::string writeLine = "$PMTK392,0A1B2C,3D4E5F*3C\r\n";
    for (const bool sameLogger : {false, true}) {
        SCOPED_TRACE(sameLogger ? "the same logger" : "another logger");
        AnsweringLogger logger;
        logger.answers.address = "FFFFFFFFFFFF";
        int asked = 0;
        AddressCheck check{"0A1B2C3D4E5F", writeLine, {}};
        check.sameLogger = [&] {
            ++asked;
            return sameLogger;
        };
        const RestartReport report =
            ListenForRestart(logger.serial, "COM7", 38400, logger.clock, 35000, {}, &check);
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(report.readBack,
                  sameLogger ? AddressReadBack::SameAfterRewrite : AddressReadBack::AnotherLogger);
        EXPECT_EQ(logger.answers.writes, sameLogger ? 1 : 0);
        EXPECT_EQ(logger.serial.Written("COM7").find(writeLine) != std::string::npos, sameLogger);
        EXPECT_EQ(logger.Slept(), 35000u);
        EXPECT_EQ(logger.serial.OpenHandles(), 0);
    }
}

// Unlike ListenForRestart, this needs no sentence from the logger before it asks: the silent one
// below is sent the query twice within its 2500 ms. An answer ends the wait early.
TEST(AskFirmwareRelease, ARunningLoggerIsAskedAtOnceAndTheWaitEndsWithItsAnswer) {
    AnsweringLogger answering;
    const auto release = AskFirmwareRelease(answering.serial, "COM7", 38400, answering.clock, 2500);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->release, "AXN_1.30");
    EXPECT_EQ(answering.serial.Written("COM7"), kReleaseQueryLine);
    EXPECT_LT(answering.Slept(), 2500u);
    EXPECT_EQ(answering.serial.OpenHandles(), 0);

    // Silent, or the port held elsewhere: nothing, within the wait.
    Logger silent;
    EXPECT_FALSE(AskFirmwareRelease(silent.serial, "COM7", 38400, silent.clock, 2500));
    EXPECT_EQ(silent.serial.Written("COM7"), std::string(kReleaseQueryLine) + kReleaseQueryLine);
    EXPECT_EQ(silent.Slept(), 2500u);
    EXPECT_EQ(silent.serial.OpenHandles(), 0);
    Logger held;
    held.serial.PortNamed("COM7").busy = true;
    EXPECT_FALSE(AskFirmwareRelease(held.serial, "COM7", 38400, held.clock, 2500));
    // A port that cannot be opened ends the call at once, without the retries ListenForRestart
    // makes.
    EXPECT_EQ(held.Slept(), 0u);
}

// The address query depends on the check argument. Without one the result is NotAsked, and the
// release query is all that is written.
TEST(ListenForRestart, WithoutAnAddressItIsNeverAsked) {
    AnsweringLogger logger;
    const RestartReport report =
        ListenForRestart(logger.serial, "COM7", 38400, logger.clock, 35000);
    EXPECT_EQ(report.readBack, AddressReadBack::NotAsked);
    EXPECT_EQ(logger.serial.Written("COM7"), kReleaseQueryLine);
}

TEST(ListenForRestart, OnePollTakesAllTheLineBrought) {
    // A second of full output at 38400 bit/s, then the start-up notice, in one
    // queue: the next poll must see the notice and ask at once.
    Logger logger;
    // At 38400 bit/s and ten bits for each byte on the line, one second carries 3840 bytes. Whole
    // sentences are added until that is reached, so the total runs slightly over.
    std::string second;
    while (second.size() < 3840) second += Sentence("GPGSV,3,1,12,04,77,045,42,05,45,120,38");
    logger.Polls({second + kStartUp, Sentence("PMTK705,AXN_1.30,SKY0001")});
    std::vector<std::string> writtenAtSleep;
    // Records what had been written each time the code goes to sleep, which shows after how many
    // polls the query went out.
    logger.clock.SetHook(
        [&](std::uint32_t) { writtenAtSleep.push_back(logger.serial.Written("COM7")); });
    const RestartReport report =
        ListenForRestart(logger.serial, "COM7", 38400, logger.clock, 35000);
    ASSERT_TRUE(report.release);
    ASSERT_GE(writtenAtSleep.size(), 2u);
    // The query must be out by the second sleep. A poll that took only part of the queue would
    // reach the notice later, and this entry would still be empty.
    EXPECT_EQ(writtenAtSleep[1], kReleaseQueryLine);
}

}  // namespace
}  // namespace skylift::test

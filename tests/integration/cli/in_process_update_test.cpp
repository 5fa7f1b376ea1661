// `skylift update` run in process against skylift-sim with a scaled clock: the
// exit codes, messages and what reaches the logger and the settings store, for
// the outcomes a whole update at real pace would take minutes to show.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "in_process_command.h"
#include "support/file_utils.h"
#include "support/firmware_image.h"
#include "support/pty_pair.h"
#include "support/sim_process.h"
#include "update_texts.h"

namespace skylift::test {
namespace {

using InProcessUpdate = InProcessCommandTest;

TEST_F(InProcessUpdate, WithoutAPortTheOneThatAnswersTheTestPacketIsUpdated) {
    const std::string flash = (dir.path() / "flash.bin").string();
    const std::string log = (dir.path() / "sim.log").string();
    SimProcess sim(SKYLIFT_SIM_PATH, ScaledSimOptions({"--flash-file", flash, "--log", log}));
    PtyPair silent;
    ASSERT_FALSE(silent.name().empty()) << "openpty failed";

    cli::UpdateOptions options = Update("");
    options.portMaps = {"COM20=" + silent.name(), "COM21=" + sim.DevicePath()};
    const CommandRun result = RunUpdate(options);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, "Port COM21 (" + sim.DevicePath() + ")")) << result.out;
    EXPECT_TRUE(Contains(result.out, kSuccess)) << result.out;

    sim.Stop();
    const auto written = ReadFileBytes(image);
    const auto flashed = ReadFileBytes(flash);
    ASSERT_TRUE(written && flashed);
    const std::string body = written->substr(0, written->size() - 4);
    ASSERT_GE(flashed->size(), body.size());
    EXPECT_EQ(flashed->substr(0, body.size()), body);
    const auto sent = ReadFileBytes(log);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(Contains(*sent, "$PMTK000*32")) << "the logger was found by its answer";
    // The update's fixed waits (2 s before the flash, 6 s after it, 3 s before
    // the restart command) went through the clock it was given.
    const std::vector<std::uint32_t> sleeps = clock.Sleeps();
    EXPECT_GE(std::accumulate(sleeps.begin(), sleeps.end(), std::uint64_t{0}), 11000u);
}

TEST_F(InProcessUpdate, AnAddressWriteThatDidNotTakeIsNoSuccess) {
    // Acknowledged, but the logger reports six 0xFF bytes after the restart, and
    // again after the second write: every reply is told, and how to write it.
    SimProcess sim(SKYLIFT_SIM_PATH,
                   ScaledSimOptions({"--lost-writes", "2", "--address", "0A1B2C3D4E5F"}));
    const CommandRun result = RunUpdate(Update(sim.DevicePath()));
    EXPECT_EQ(result.exitCode, 75) << result.out << result.err;
    EXPECT_FALSE(Contains(result.out, kSuccess)) << result.out;
    EXPECT_TRUE(Contains(result.out, kAddressNotRestored)) << result.out;
    EXPECT_TRUE(Contains(result.err,
                         "reported FF:FF:FF:FF:FF:FF, then FF:FF:FF:FF:FF:FF as its Bluetooth "
                         "address, though 0A:1B:2C:3D:4E:5F was written twice"))
        << result.err;
    EXPECT_TRUE(Contains(result.err, "skylift address --set 0A1B2C3D4E5F --port " +
                                         sim.DevicePath() + " --settings " + settings))
        << result.err;
    EXPECT_TRUE(Contains(result.out, "Logger restarted: firmware AXN_1.30_SIM_0001")) << result.out;
}

TEST_F(InProcessUpdate, AFailedFlashSaysWhereAndWhatTheLoggerHolds) {
    struct Case {
        const char* what;
        std::vector<std::string> simOptions;
        std::size_t imageBytes;  // 0: the test image
        int exitCode;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"the agent's report is wrong",
         {"--fault", "flash-id-ff"},
         0,
         76,
         {"during the agent report check", "still runs its old firmware"}},
        {"the logger vanishes after the erase",
         {"--quiet", "--fault", "vanish-packet=3"},
         0,
         76,
         {"during the image write", "of 5000 image bytes",
          "holds no complete firmware: run the update again"}},
        // A retry cannot help: another image is needed, so it is an image refusal.
        {"the image is larger than the flash",
         {"--quiet", "--flash-size", "65536"},
         70000,
         65,
         {"image does not fit into the flash", "still runs its old firmware"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess sim(SKYLIFT_SIM_PATH, ScaledSimOptions(c.simOptions));
        cli::UpdateOptions options = Update(sim.DevicePath());
        if (c.imageBytes > 0)
            options.image = dir.Write("large.bin", ImageOf(RandomBody(c.imageBytes, 6)));
        const CommandRun result = RunUpdate(options);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.out << result.err;
        EXPECT_FALSE(Contains(result.out, kSuccess)) << result.out;
        if (c.exitCode == 76) {
            EXPECT_TRUE(Contains(result.out, kFailed)) << result.out;
        }
        for (const std::string& part : c.told) EXPECT_TRUE(Contains(result.err, part)) << part;
    }
}

// Two loggers and one settings store: B does not tell its address after A was
// updated. Even with --address-from-copy it must never be given A's.
TEST_F(InProcessUpdate, ASilentLoggerNeverGetsTheAddressOfAnotherLogger) {
    SimProcess a(SKYLIFT_SIM_PATH, ScaledSimOptions({"--quiet", "--address", "0A1B2C3D4E5F",
                                                     "--usb-serial", "SIM-A"}));
    const CommandRun first = RunUpdate(Update(a.DevicePath()));
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;

    const std::string log = (dir.path() / "b.log").string();
    SimProcess b(SKYLIFT_SIM_PATH,
                 ScaledSimOptions({"--quiet", "--no-answer", "--address", "112233445566",
                                   "--usb-serial", "SIM-B", "--log", log}));
    cli::UpdateOptions options = Update(b.DevicePath());
    options.addressFromCopy = true;
    const CommandRun second = RunUpdate(options);
    EXPECT_EQ(second.exitCode, 75) << second.out << second.err;
    EXPECT_TRUE(Contains(second.out, kAddressNotRestored)) << second.out;
    EXPECT_FALSE(Contains(second.out, kSuccess)) << second.out;
    // What it knows, and how to write the right one.
    EXPECT_TRUE(Contains(second.err, "0A:1B:2C:3D:4E:5F  last seen")) << second.err;
    EXPECT_TRUE(Contains(second.err, "USB serial SIM-A")) << second.err;
    EXPECT_TRUE(Contains(second.err, "skylift address --set ADDRESS --port " + b.DevicePath()))
        << second.err;
    b.Stop();
    const auto sent = ReadFileBytes(log);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(Contains(*sent, "PMTK392")) << *sent;

    cli::AddressOptions list = Address("");
    list.list = true;
    const CommandRun memory = RunAddress(list);
    EXPECT_EQ(memory.exitCode, 0) << memory.err;
    EXPECT_TRUE(Contains(memory.out, "0A:1B:2C:3D:4E:5F")) << memory.out;
    EXPECT_TRUE(Contains(memory.out, "SIM-A")) << memory.out;
    EXPECT_TRUE(Contains(memory.out, "AXN_1.30_SIM_0001")) << memory.out;
}

// B told its address once (here through address --set); A was updated since.
// Silent later on its own bridge, B gets its own address back.
TEST_F(InProcessUpdate, ASilentLoggerOnItsOwnBridgeGetsItsOwnAddress) {
    const std::string log = (dir.path() / "b.log").string();
    SimProcess b(SKYLIFT_SIM_PATH, ScaledSimOptions({"--quiet", "--no-answer", "--usb-serial",
                                                     "SIM-B", "--log", log}));
    SimProcess a(SKYLIFT_SIM_PATH, ScaledSimOptions({"--quiet", "--address", "0A1B2C3D4E5F",
                                                     "--usb-serial", "SIM-A"}));
    auto set = [this](const SimProcess& sim, const std::string& address) {
        cli::AddressOptions options = Address(sim.DevicePath());
        options.set = address;
        return RunAddress(options).exitCode;
    };
    ASSERT_EQ(set(b, "112233445566"), 0);
    ASSERT_EQ(set(a, "0A1B2C3D4E5F"), 0);

    const CommandRun update = RunUpdate(Update(b.DevicePath()));
    EXPECT_EQ(update.exitCode, 0) << update.out << update.err;
    EXPECT_TRUE(Contains(update.out,
                         "Bluetooth address 11:22:33:44:55:66, remembered for this logger's USB "
                         "serial number SIM-B"))
        << update.out;
    b.Stop();
    const auto sent = ReadFileBytes(log);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(Contains(*sent, "$PMTK392,112233,445566*")) << *sent;
    EXPECT_FALSE(Contains(*sent, "$PMTK392,0A1B2C")) << *sent;

    // Forgotten, it is no longer offered.
    auto forget = [this](const std::string& address) {
        cli::AddressOptions options = Address("");
        options.forget = address;
        return RunAddress(options).exitCode;
    };
    EXPECT_EQ(forget("11:22:33:44:55:66"), 0);
    EXPECT_EQ(forget("112233445566"), 66) << "already forgotten";
    EXPECT_EQ(forget("11:22:33"), 64);
    cli::AddressOptions list = Address("");
    list.list = true;
    const CommandRun memory = RunAddress(list);
    EXPECT_FALSE(Contains(memory.out, "11:22:33:44:55:66")) << memory.out;
    EXPECT_TRUE(Contains(memory.out, "0A:1B:2C:3D:4E:5F")) << memory.out;
}

// The flashed logger unplugged after the flash and another plugged in under
// its port name: the other is sent neither the address nor the restart.
TEST_F(InProcessUpdate, ALoggerPluggedInUnderTheFlashedOnesPortNameIsSentNothing) {
    const std::string log = (dir.path() / "sim.log").string();
    SimProcess sim(SKYLIFT_SIM_PATH,
                   ScaledSimOptions({"--quiet", "--address", "0A1B2C3D4E5F", "--usb-serial",
                                     "SIM-A", "--swap-after-flash", "SIM-B", "--log", log}));
    const CommandRun result = RunUpdate(Update(sim.DevicePath()));
    EXPECT_EQ(result.exitCode, 75) << result.out << result.err;
    EXPECT_TRUE(Contains(result.out, kAddressNotRestored)) << result.out;
    EXPECT_FALSE(Contains(result.out, kSuccess)) << result.out;
    EXPECT_TRUE(Contains(result.err,
                         "the port now leads to the USB bridge with serial number SIM-B, not the "
                         "one with serial number SIM-A that the address was read through"))
        << result.err;
    EXPECT_TRUE(
        Contains(result.err, "skylift address --set 0A1B2C3D4E5F --port " + sim.DevicePath()))
        << result.err;
    EXPECT_FALSE(Contains(result.err, "restart command did not reach")) << result.err;
    sim.Stop();
    const auto sent = ReadFileBytes(log);
    ASSERT_TRUE(sent);
    EXPECT_FALSE(Contains(*sent, "PMTK392")) << *sent;
    EXPECT_FALSE(Contains(*sent, "PTVR837")) << *sent;

    // The flashed logger's address stays remembered for its own bridge.
    cli::AddressOptions list = Address("");
    list.list = true;
    const CommandRun memory = RunAddress(list);
    EXPECT_TRUE(Contains(memory.out, "0A:1B:2C:3D:4E:5F")) << memory.out;
    EXPECT_TRUE(Contains(memory.out, "SIM-A")) << memory.out;
}

}  // namespace
}  // namespace skylift::test

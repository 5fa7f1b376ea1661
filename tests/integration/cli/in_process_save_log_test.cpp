// `skylift update --save-log` and `skylift save-log` run in process against
// skylift-sim with a scaled clock: the log saved before the update, or no
// update at all; a log line left at 115200 bit/s set back first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "in_process_command.h"
#include "support/file_utils.h"
#include "support/sim_process.h"
#include "used_log.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

using InProcessSaveLog = InProcessCommandTest;

TEST_F(InProcessSaveLog, UpdateSavesTheLogFirstAndTheSavedFileIsTheOnlyCopyLeft) {
    const fs::path received = dir.path() / "received.txt";
    SimProcess sim(SKYLIFT_SIM_PATH,
                   ScaledSimOptions({"--log-points", "600", "--log", received.string()}));
    auto sent = [&] { return ReadFileBytes(received).value_or(""); };
    auto update = [&](const std::string& saveLog) {
        cli::UpdateOptions options = Update(sim.DevicePath());
        options.saveLog = saveLog;
        return RunUpdate(options);
    };

    // A save that fails stops the update before it touches the logger's firmware.
    const CommandRun refused = update((dir.path() / "no-folder" / "log.bin").string());
    EXPECT_EQ(refused.exitCode, 73) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.err, "the update did not start")) << refused.err;
    EXPECT_FALSE(Contains(sent(), "PMTK492"));

    const std::string file = (dir.path() / "before-update.bin").string();
    const CommandRun updated = update(file);
    ASSERT_EQ(updated.exitCode, 0) << updated.out << updated.err;
    EXPECT_TRUE(Contains(updated.out, "Download and Update Successfully")) << updated.out;
    EXPECT_EQ(ReadFileBytes(file), UsedLog(600));
    const std::string log = sent();
    EXPECT_LT(log.find("$PMTK182,7,"), log.find("$PMTK492")) << "the log was not saved first";

    // The update wiped the logger's log: the saved file is all that is left of it.
    cli::SaveLogOptions again;
    again.file = (dir.path() / "after-update.bin").string();
    again.port = sim.DevicePath();
    const CommandRun saved = RunSaveLog(again);
    ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
    // The log is empty: nothing up to its write address.
    EXPECT_EQ(ReadFileBytes(again.file), std::string());
}

TEST_F(InProcessSaveLog, ALoggerStuckAt115200IsFoundAndSetBackByUpdate) {
    const fs::path received = dir.path() / "received.txt";
    SimProcess sim(SKYLIFT_SIM_PATH,
                   ScaledSimOptions({"--stuck-at", "115200", "--log", received.string()}));
    cli::UpdateOptions options = Update(sim.DevicePath());
    options.verbose = true;
    const CommandRun updated = RunUpdate(options);
    ASSERT_EQ(updated.exitCode, 0) << updated.out << updated.err;
    EXPECT_TRUE(Contains(updated.out, "Download and Update Successfully")) << updated.out;
    EXPECT_TRUE(Contains(updated.err, "left there by an interrupted run")) << updated.err;
    const std::string log = ReadFileBytes(received).value_or("");
    const std::size_t setBack = log.find("$PMTK251,38400*");
    ASSERT_NE(setBack, std::string::npos);
    // Set back before the address was read and before the boot ROM was asked for.
    EXPECT_LT(setBack, log.rfind("$PMTK492"));
    EXPECT_LT(setBack, log.find("$PMTK180"));
}

}  // namespace
}  // namespace skylift::test

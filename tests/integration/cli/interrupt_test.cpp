// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT during an update, as an owner or a script
// sends them, against skylift-sim: before the flash the update ends with the
// old firmware intact; from the flash on, it finishes and the address comes
// back; after the flash the remaining waits end at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "sim_test_files.h"
#include "support/file_utils.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"
#include "support/text_utils.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

// Ties one update to one folder. The tests declare it before their SimProcess, so on leaving a
// test the simulator is destroyed first and never outlives the folder its flash file and log lie
// in.
struct UpdateRun {
    TempDir dir;
    std::string image, flash, settings;
    std::vector<std::string> arguments;

    explicit UpdateRun(const std::string& imageSize) {
        WriteSimTestFiles(dir.path(), imageSize);
        image = (dir.path() / "test-image.bin").string();
        flash = (dir.path() / "flash.bin").string();
        settings = (dir.path() / "settings").string();
    }
    std::vector<std::string> Arguments(const std::string& port) const {
        return {"update",     image,
                "--port",     port,
                "--agent",    (dir.path() / "DA_MT3329_SIM.bin").string(),
                "--scatter",  (dir.path() / "scat.txt").string(),
                "--settings", settings};
    }
    // The image without its last four bytes, which is the part the tests look for at the start of
    // the flash. An unreadable image gives an empty string.
    std::string Body() const {
        const auto bytes = ReadFileBytes(image);
        return bytes ? bytes->substr(0, bytes->size() - 4) : std::string();
    }
    // A simulated logger that keeps its flash and what it received in this run's folder.
    std::string ReceivedLog() const { return (dir.path() / "received.txt").string(); }
    // The address here and the sentence ExpectFlashFinished looks for must change together:
    // 0A1B2C3D4E5F goes out as the two halves 0A1B2C,3D4E5F.
    std::vector<std::string> LoggerOptions() const {
        return {"--quiet",      "--flash-file", flash,        "--address",
                "0A1B2C3D4E5F", "--log",        ReceivedLog()};
    }
    // The stop was held: the whole image is in the flash, the address went back,
    // and no staging file is left.
    void ExpectFlashFinished(SimProcess& sim) const {
        // Stopped before its files are read, so that the simulator is no longer writing to them.
        sim.Stop();
        const auto flashed = ReadFileBytes(flash);
        // A failed ASSERT leaves only this method; the calling test, or its loop over the signals,
        // goes on.
        ASSERT_TRUE(flashed);
        // The flash may be longer than the image, so only its beginning is compared. A shorter
        // flash yields a shorter string and fails.
        EXPECT_EQ(flashed->substr(0, Body().size()), Body());
        const auto received = ReadFileBytes(ReceivedLog());
        ASSERT_TRUE(received);
        // 3C is the sentence's checksum, the XOR of all characters between $ and *. Another
        // address needs another checksum here.
        EXPECT_TRUE(Contains(*received, "$PMTK392,0A1B2C,3D4E5F*3C")) << *received;
        EXPECT_FALSE(fs::exists(dir.path() / "Telvora_FW_Temp.bin"));
    }
};

TEST(Interrupt, DuringTheImageWriteTheFlashFinishesAndTheAddressComesBack) {
    // Each signal gets its own folder and simulator, so an address or flash left by one round
    // cannot satisfy the checks of the next.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(signal);
        UpdateRun run("200000");
        SimProcess sim(SKYLIFT_SIM_PATH, run.LoggerOptions());
        // The signal is tied to the progress line that opens the image write. The image is 40
        // times the size the shorter tests ask for, which keeps the write going while the signal
        // arrives.
        const ProgramResult result =
            RunProgram(SKYLIFT_CLI_PATH, run.Arguments(sim.DevicePath()), 150, {"SKYLIFT_PORTS="},
                       {"Download and Update Firmware...", signal});
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(Contains(result.err, "the flash must finish")) << result.err;
        EXPECT_TRUE(Contains(result.out, "Download and Update Successfully")) << result.out;
        run.ExpectFlashFinished(sim);
    }
}

TEST(Interrupt, BeforeTheEraseTheUpdateEndsAndTheOldFirmwareStays) {
    UpdateRun run("5000");
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--flash-file", run.flash});
    const ProgramResult result = RunProgram(SKYLIFT_CLI_PATH, run.Arguments(sim.DevicePath()), 60,
                                            {"SKYLIFT_PORTS="}, {"Initialize Download...", SIGINT});
    // 130 is the shell's convention for a program ended by Ctrl-C: 128 plus SIGINT's number 2.
    EXPECT_EQ(result.exitCode, 130) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err, "still runs its old firmware")) << result.err;
    EXPECT_FALSE(Contains(result.out, "Download and Update Firmware...")) << result.out;
    EXPECT_FALSE(fs::exists(run.dir.path() / "Telvora_FW_Temp.bin"));
    sim.Stop();
    const auto flashed = ReadFileBytes(run.flash);
    // Two results count as untouched: no flash file at all, or one holding nothing but 0xFF, the
    // erased state. A single other byte fails the test.
    EXPECT_TRUE(!flashed || flashed->find_first_not_of('\xff') == std::string::npos)
        << "the flash was written";
}

TEST(Interrupt, CtrlCToAPipelineWithTeeNeverCutsTheFlash) {
    // The terminal signals the whole job: tee dies, and every later line of
    // progress meets a closed pipe.
    UpdateRun run("200000");
    SimProcess sim(SKYLIFT_SIM_PATH, run.LoggerOptions());
    const ProgramResult result = RunProgramThroughTee(
        SKYLIFT_CLI_PATH, run.Arguments(sim.DevicePath()), 150, {"SKYLIFT_PORTS="},
        {"Download and Update Firmware...", SIGINT}, (run.dir.path() / "run.log").string());
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // Only the error output is searched for a message here; the success line is not asked for,
    // because standard output went to the tee that the signal ended.
    EXPECT_TRUE(Contains(result.err, "the flash must finish")) << result.err;
    run.ExpectFlashFinished(sim);
}

TEST(Interrupt, AStopInTheLastWaitEndsAtOnceAndSaysTheFlashFinished) {
    UpdateRun run("5000");
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--flash-file", run.flash});
    const ProgramResult result = RunProgram(SKYLIFT_CLI_PATH, run.Arguments(sim.DevicePath()), 90,
                                            {"SKYLIFT_PORTS="}, {"Testing...Please wait", SIGINT});
    // The firmware is already in the flash at this point, so a stop counts as success and not as
    // the 130 of an interrupted update.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    // Needed beside the upper bound, which a negative time would pass as well.
    EXPECT_GE(result.secondsAfterSignal, 0);
    EXPECT_LT(result.secondsAfterSignal, 1.0);
    EXPECT_TRUE(Contains(result.err, "the flash has finished")) << result.err;
    EXPECT_FALSE(Contains(result.err, "the flash has not begun")) << result.err;
    EXPECT_TRUE(Contains(result.out, "Download and Update Successfully")) << result.out;
}

TEST(Interrupt, AFailureInTheBootRomSaysToPlugTheLoggerInAgain) {
    UpdateRun run("5000");
    SimProcess sim(SKYLIFT_SIM_PATH,
                   {"--quiet", "--flash-file", run.flash, "--fault", "no-handshake"});
    const ProgramResult result =
        RunProgram(SKYLIFT_CLI_PATH, run.Arguments(sim.DevicePath()), 90, {"SKYLIFT_PORTS="});
    EXPECT_EQ(result.exitCode, 76) << result.out << result.err;
    EXPECT_TRUE(Contains(result.err,
                         "the logger waits in its boot ROM: unplug it and plug it in again; its "
                         "firmware was not touched"))
        << result.err;
    // The usual wording for a failure before the flash would mislead here: the firmware is intact,
    // but the logger is not running it until it is plugged in again.
    EXPECT_FALSE(Contains(result.err, "still runs its old firmware")) << result.err;
}

TEST(OneUpdate, ASecondUpdateOfTheLoggerOrFromTheFolderTouchesNothing) {
    UpdateRun run("200000");
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--flash-file", run.flash});
    // The logger's lock file, as other serial programs look for it.
    std::string device = fs::canonical(sim.DevicePath()).string().substr(5);
    std::replace(device.begin(), device.end(), '/', '_');
    // For example /dev/pts/7 loses its first five characters, becomes pts_7 and gives LCK..pts_7.
    const fs::path lockFile = fs::path(TestLockFolder()) / ("LCK.." + device);

    // Declared before the thread that fills it, so it is still there when the thread is joined
    // during an early exit. It may be read only after the join.
    ProgramResult first;
    // Joined on every way out of the test, a failed assertion too.
    std::jthread update([&] {
        first =
            RunProgram(SKYLIFT_CLI_PATH, run.Arguments(sim.DevicePath()), 150, {"SKYLIFT_PORTS="});
    });
    // Held from before the first step to the end, between the steps too.
    for (int i = 0; i < 200 && !fs::exists(run.dir.path() / "Telvora_FW_Temp.bin"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The loop above gives up quietly after 200 × 50 ms, or 10 s. The extra half second moves the
    // look at the lock past the moment the staging file appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(fs::exists(lockFile)) << lockFile;

    // The same logger, from another folder.
    UpdateRun other("5000");
    // Its own folder leaves the logger as the only thing shared with the first update, so the
    // refusal must come from the port's lock.
    const ProgramResult second =
        RunProgram(SKYLIFT_CLI_PATH, other.Arguments(sim.DevicePath()), 30, {"SKYLIFT_PORTS="});
    EXPECT_EQ(second.exitCode, 69) << second.out << second.err;
    EXPECT_TRUE(Contains(second.err, "is in use by another update")) << second.err;
    EXPECT_TRUE(Contains(second.err, "(skylift)")) << second.err;
    const ProgramResult saveLog = RunProgram(
        SKYLIFT_CLI_PATH,
        {"save-log", (other.dir.path() / "log.bin").string(), "--port", sim.DevicePath()}, 30,
        {"SKYLIFT_PORTS="});
    // Reading the log is refused with the same code, so the lock holds against other commands and
    // not just a second update.
    EXPECT_EQ(saveLog.exitCode, 69) << saveLog.out << saveLog.err;
    EXPECT_FALSE(fs::exists(other.dir.path() / "Telvora_FW_Temp.bin"));

    // The same folder, another logger.
    SimProcess otherSim(SKYLIFT_SIM_PATH, {"--quiet"});
    // Now the port is free and only the folder is shared, which has its own exit code: 73 instead
    // of 69.
    const ProgramResult sameFolder =
        RunProgram(SKYLIFT_CLI_PATH, run.Arguments(otherSim.DevicePath()), 30, {"SKYLIFT_PORTS="});
    EXPECT_EQ(sameFolder.exitCode, 73) << sameFolder.out << sameFolder.err;
    EXPECT_TRUE(Contains(sameFolder.err, "another update is using")) << sameFolder.err;

    // From here on first is complete. Its success and the full image below show that the three
    // refused commands did not disturb the running flash.
    update.join();
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_FALSE(fs::exists(lockFile));
    sim.Stop();
    const auto flashed = ReadFileBytes(run.flash);
    ASSERT_TRUE(flashed);
    EXPECT_EQ(flashed->substr(0, run.Body().size()), run.Body());
}

}  // namespace
}  // namespace skylift::test

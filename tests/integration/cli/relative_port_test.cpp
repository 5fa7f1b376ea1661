// --port given as a relative device path (a simulator's link beside the
// owner's files) reaches the logger as its whole path does: save-log, address,
// a batch's children and, in process with a scaled clock, an update.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "in_process_command.h"
#include "integration/cli/used_log.h"
#include "skylift_program.h"
#include "support/file_utils.h"
#include "support/json_reader.h"
#include "support/run_program.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

constexpr int kSaveSeconds = 120;

// A link named name in folder to the simulator's terminal, written relative to
// the working folder ("../../tmp/…/name"), as an owner names a link beside them.
std::string RelativeLink(const SimProcess& sim, const fs::path& folder, const std::string& name) {
    const fs::path link = folder / name;
    fs::create_symlink(sim.DevicePath(), link);
    const std::string relative = link.lexically_relative(fs::current_path()).string();
    EXPECT_NE(relative.front(), '/') << relative;
    return relative;
}

TEST(RelativePort, SaveLogAddressAndABatchReachTheLoggerByARelativePath) {
    TempDir dir;
    SimProcess first(SKYLIFT_SIM_PATH, {"--quiet", "--log-points", "100", "--address",
                                        "0A1B2C3D4E51", "--usb-serial", "SN1"});
    SimProcess second(SKYLIFT_SIM_PATH, {"--quiet", "--log-points", "200", "--address",
                                         "0A1B2C3D4E52", "--usb-serial", "SN2"});
    const std::string firstPort = RelativeLink(first, dir.path(), "logger-1");
    const std::string secondPort = RelativeLink(second, dir.path(), "logger-2");

    const std::string file = (dir.path() / "track.bin").string();
    const ProgramResult saved =
        Skylift({"save-log", file, "--port", firstPort, "--json"}, kSaveSeconds);
    ASSERT_EQ(saved.exitCode, 0) << saved.out << saved.err;
    EXPECT_EQ(ReadFileBytes(file), UsedLog(100));
    // The report names the device as every command opens it, not as typed.
    const auto objects = ReadJsonLines(saved.out);
    ASSERT_TRUE(objects && objects->size() == 1) << saved.out;
    EXPECT_EQ((*objects)[0]["port"].text, (fs::canonical(dir.path()) / "logger-1").string());

    const ProgramResult address = Skylift(
        {"address", "--port", secondPort, "--settings", (dir.path() / "settings").string()}, 60);
    EXPECT_EQ(address.exitCode, 0) << address.out << address.err;
    EXPECT_NE(address.out.find("logger:      0A:1B:2C:3D:4E:52"), std::string::npos) << address.out;

    // Each child opens the logger its own relative name leads to.
    const fs::path logs = dir.path() / "logs";
    fs::create_directory(logs);
    const ProgramResult batch = Skylift(
        {"save-log", logs.string(), "--port", firstPort, "--port", secondPort}, 2 * kSaveSeconds);
    ASSERT_EQ(batch.exitCode, 0) << batch.out << batch.err;
    EXPECT_EQ(ReadFileBytes(logs / "logger-0A1B2C3D4E51.bin"), UsedLog(100));
    EXPECT_EQ(ReadFileBytes(logs / "logger-0A1B2C3D4E52.bin"), UsedLog(200));
}

using InProcessRelativePort = InProcessCommandTest;

// The port table holds the whole path, so the flash engine's COMn leads to the
// same logger; the command to write the address again names the port as given.
TEST_F(InProcessRelativePort, AnUpdateFlashesTheLoggerARelativePathNames) {
    const std::string flash = (dir.path() / "flash.bin").string();
    SimProcess sim(SKYLIFT_SIM_PATH, ScaledSimOptions({"--flash-file", flash, "--lost-writes", "2",
                                                       "--address", "0A1B2C3D4E5F"}));
    const std::string port = RelativeLink(sim, dir.path(), "logger");
    const CommandRun result = RunUpdate(Update(port));
    EXPECT_EQ(result.exitCode, 75) << result.out << result.err;
    const std::string whole = (fs::canonical(dir.path()) / "logger").string();
    EXPECT_TRUE(Contains(result.out, " (" + whole + "), image")) << result.out;
    EXPECT_TRUE(Contains(result.out, "Logger restarted: firmware AXN_1.30_SIM_0001")) << result.out;
    EXPECT_TRUE(Contains(result.err, "skylift address --set 0A1B2C3D4E5F --port " + port +
                                         " --settings " + settings))
        << result.err;

    sim.Stop();
    const auto written = ReadFileBytes(image);
    const auto flashed = ReadFileBytes(flash);
    ASSERT_TRUE(written && flashed);
    const std::string body = written->substr(0, written->size() - 4);
    EXPECT_EQ(flashed->substr(0, body.size()), body);
}

}  // namespace
}  // namespace skylift::test

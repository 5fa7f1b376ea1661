// --json run in process against skylift-sim with a scaled clock: standard
// output holds one JSON object per logger and nothing else, each member read
// back from what the command did; what a person reads goes to standard error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/check_command.h"
#include "in_process_command.h"
#include "support/json_reader.h"
#include "support/sim_process.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

using InProcessJson = InProcessCommandTest;

// The one object standard output holds; a failure where it holds anything else.
JsonValue OnlyObject(const CommandRun& run) {
    const std::optional<std::vector<JsonValue>> lines = ReadJsonLines(run.out);
    if (!lines || lines->size() != 1 || (*lines)[0].kind != JsonValue::Kind::Object) {
        ADD_FAILURE() << "not one JSON object on stdout:\n" << run.out << "\nstderr:\n" << run.err;
        return {};
    }
    return (*lines)[0];
}

TEST_F(InProcessJson, UpdateSaveLogAndAddressEachPrintOneObject) {
    SimProcess sim(SKYLIFT_SIM_PATH, ScaledSimOptions({"--quiet", "--address", "0A1B2C3D4E5F",
                                                       "--log-points", "50"}));

    cli::UpdateOptions update = Update(sim.DevicePath());
    update.saveLog = (dir.path() / "before.bin").string();
    update.json = true;
    const CommandRun updated = RunUpdate(update);
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_TRUE(Contains(updated.err, "Download and Update Successfully")) << updated.err;
    const JsonValue report = OnlyObject(updated);
    EXPECT_EQ(report["command"].text, "update");
    EXPECT_EQ(report["port"].text, sim.DevicePath()) << "the port as named, not the dialog's COMn";
    EXPECT_EQ(report["address_before"].text, "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(report["address_source"].text, "logger");
    EXPECT_EQ(report["address_restore"].text, "acknowledged");
    EXPECT_EQ(report["address_after"].text, "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(report["address_read_back"].text, "same");
    EXPECT_EQ(report["release_before"].kind, JsonValue::Kind::String) << updated.out;
    EXPECT_EQ(report["release_after"].kind, JsonValue::Kind::String) << updated.out;
    EXPECT_EQ(report["verdict"].text, "succeeded");
    EXPECT_EQ(report["exit_code"].number, 0);
    ASSERT_EQ(report["files_written"].items.size(), 1u);
    EXPECT_EQ(report["files_written"].items[0].text, update.saveLog);
    EXPECT_GT(report["started_at"].number, 0);
    EXPECT_LE(report["started_at"].number, report["ended_at"].number);

    cli::SaveLogOptions save;
    save.file = (dir.path() / "after.bin").string();
    save.port = sim.DevicePath();
    save.json = true;
    const CommandRun saved = RunSaveLog(save);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const JsonValue log = OnlyObject(saved);
    EXPECT_EQ(log["command"].text, "save-log");
    EXPECT_EQ(log["verdict"].text, "saved");
    EXPECT_TRUE(log["reason"].IsNull());
    ASSERT_EQ(log["files_written"].items.size(), 1u);
    EXPECT_EQ(log["files_written"].items[0].text, save.file);
    EXPECT_TRUE(fs::exists(save.file));

    // A file that exists is not replaced: no file in the report either.
    const CommandRun refused = RunSaveLog(save);
    EXPECT_EQ(refused.exitCode, 73);
    const JsonValue notSaved = OnlyObject(refused);
    EXPECT_EQ(notSaved["verdict"].text, "not-saved");
    EXPECT_EQ(notSaved["exit_code"].number, 73);
    EXPECT_TRUE(notSaved["files_written"].items.empty());

    cli::AddressOptions address = Address(sim.DevicePath());
    address.json = true;
    const CommandRun read = RunAddress(address);
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_TRUE(Contains(read.err, "logger:")) << read.err;
    const JsonValue told = OnlyObject(read);
    EXPECT_EQ(told["command"].text, "address");
    EXPECT_EQ(told["action"].text, "read");
    EXPECT_EQ(told["address_before"].text, "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(told["stored_copy"].text, "0A:1B:2C:3D:4E:5F") << "the update stored it";
    EXPECT_EQ(told["verdict"].text, "ok");
}

// A write that may not have taken is reported as such, with its exit code.
TEST_F(InProcessJson, AnAddressWriteNotKnownToHaveTakenIsNoSuccess) {
    SimProcess sim(SKYLIFT_SIM_PATH, {"--quiet", "--no-ack", "--no-answer"});
    cli::AddressOptions options = Address(sim.DevicePath());
    options.set = "0A1B2C3D4E5F";
    options.json = true;
    const CommandRun result = RunAddress(options);
    EXPECT_EQ(result.exitCode, 75);
    const JsonValue report = OnlyObject(result);
    EXPECT_EQ(report["action"].text, "set");
    EXPECT_EQ(report["address_after"].text, "0A:1B:2C:3D:4E:5F") << "written";
    EXPECT_EQ(report["address_restore"].text, "not-acknowledged");
    EXPECT_EQ(report["address_read_back"].text, "no-answer");
    EXPECT_EQ(report["verdict"].text, "failed");
    EXPECT_EQ(report["exit_code"].number, 75);
}

// An update that ends before any logger is touched still prints its object.
TEST_F(InProcessJson, AnUpdateThatNeverStartedReportsWhy) {
    cli::UpdateOptions options = Update("COM21");
    options.image = (dir.path() / "missing.bin").string();
    options.json = true;
    const CommandRun result = RunUpdate(options);
    EXPECT_EQ(result.exitCode, 66);
    EXPECT_TRUE(Contains(result.err, "No such file or directory")) << result.err;
    const JsonValue report = OnlyObject(result);
    EXPECT_EQ(report["verdict"].text, "not-run");
    EXPECT_EQ(report["exit_code"].number, 66);
    EXPECT_EQ(report["port"].text, "COM21");
    EXPECT_TRUE(report["address_before"].IsNull());
}

TEST_F(InProcessJson, CheckTellsTheImagesSumsAndVerdict) {
    struct Case {
        std::string path;
        int exitCode;
        std::string verdict;
        bool sums;
    };
    const std::string shortFile = (dir.path() / "short.bin").string();
    std::FILE* file = std::fopen(shortFile.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("ab", file);
    std::fclose(file);
    const Case cases[] = {
        {image, 0, "good", true},
        {shortFile, 65, "refused", false},
        {(dir.path() / "missing.bin").string(), 66, "unreadable", false},
    };
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        CommandRun run;
        run.exitCode = cli::RunCheck(c.path, out, err, true);
        std::rewind(out);
        char buffer[4096];
        run.out.assign(buffer, std::fread(buffer, 1, sizeof buffer, out));
        std::fclose(out);
        std::fclose(err);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.path;
        const JsonValue report = OnlyObject(run);
        EXPECT_EQ(report["command"].text, "check");
        EXPECT_EQ(report["image"].text, c.path);
        EXPECT_EQ(report["verdict"].text, c.verdict) << c.path;
        EXPECT_EQ(report["exit_code"].number, c.exitCode);
        EXPECT_EQ(report["crc32"].kind == JsonValue::Kind::String, c.sums) << c.path;
        EXPECT_EQ(report["trailer"].kind == JsonValue::Kind::String, c.sums) << c.path;
        EXPECT_EQ(report["reason"].kind, JsonValue::Kind::String);
    }
}

}  // namespace
}  // namespace skylift::test

#pragma once
// The command line's commands run in this process against skylift-sim, with a
// scaled clock: the same code as the program from its options on, every fixed
// wait an eighth as long (at most a second), what it prints kept for the test.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/address_command.h"
#include "cli/save_log_command.h"
#include "cli/update_command.h"
#include "framework/stop_request.h"
#include "framework/trace.h"
#include "sim_test_files.h"
#include "support/run_program.h"
#include "support/scaled_clock.h"
#include "support/temp_dir.h"
#include "support/text_utils.h"

namespace skylift::test {

struct CommandRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The simulator's options for a logger whose restart after the flash fits the
// scaled wait for it.
inline std::vector<std::string> ScaledSimOptions(std::vector<std::string> options) {
    options.insert(options.end(), {"--restart-ms", "300"});
    return options;
}

class InProcessCommandTest : public ::testing::Test {
  protected:
    InProcessCommandTest() {
        // As the program runs under the tests: the machine's own port table, the
        // tests' lock folder.
        unsetenv("SKYLIFT_PORTS");
        setenv("SKYLIFT_LOCK_FOLDER", TestLockFolder().c_str(), 1);
        WriteSimTestFiles(dir.path(), "5000");
    }
    ~InProcessCommandTest() override {
        ClearStopRequest();
        ResetStopPhase();
    }

    // The simulator's agent and scatter file, its test image, a settings store.
    TempDir dir;
    std::string agent = (dir.path() / "DA_MT3329_SIM.bin").string();
    std::string scatter = (dir.path() / "scat.txt").string();
    std::string image = (dir.path() / "test-image.bin").string();
    std::string settings = (dir.path() / "settings").string();
    ScaledClock clock{8, std::chrono::seconds(1)};

    cli::UpdateOptions Update(const std::string& port) const {
        cli::UpdateOptions options;
        options.image = image;
        options.port = port;
        options.agent = agent;
        options.scatter = scatter;
        options.settingsFolder = settings;
        return options;
    }
    cli::AddressOptions Address(const std::string& port) const {
        cli::AddressOptions options;
        options.port = port;
        options.settingsFolder = settings;
        return options;
    }

    CommandRun RunUpdate(const cli::UpdateOptions& options) {
        return Run([&](std::FILE* out, std::FILE* err) {
            return cli::RunUpdate(options, clock, out, err);
        });
    }
    CommandRun RunAddress(const cli::AddressOptions& options) {
        return Run([&](std::FILE* out, std::FILE* err) {
            return cli::RunAddress(options, clock, out, err);
        });
    }
    CommandRun RunSaveLog(const cli::SaveLogOptions& options) {
        return Run([&](std::FILE* out, std::FILE* err) {
            return cli::RunSaveLog(options, clock, out, err);
        });
    }

  private:
    template <typename Command>
    static CommandRun Run(Command command) {
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        CommandRun run;
        if (!out || !err) {
            ADD_FAILURE() << "no temporary file for the command's output";
        } else {
            run.exitCode = command(out, err);
            run.out = Text(out);
            run.err = Text(err);
        }
        if (out) std::fclose(out);
        if (err) std::fclose(err);
        // The next command starts as a new process would: no stop, no trace
        // into a file closed here.
        ClearStopRequest();
        ResetStopPhase();
        SetTraceSink({});
        return run;
    }
    static std::string Text(std::FILE* file) {
        std::fflush(file);
        std::rewind(file);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        return text;
    }
};

}  // namespace skylift::test

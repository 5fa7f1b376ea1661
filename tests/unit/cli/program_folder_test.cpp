// The private folder that holds the command line's copies of the agent and
// scatter file: the owner's alone, and gone at the end.
#include "cli/program_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

TEST(ProgramFolder, ThePrivateFolderIsTheOwnersAloneAndRemovedAtTheEnd) {
    TempDir dir;
    const std::string agent = dir.Write("DA_MT3329_test.bin", "agent");
    const std::string scatter = dir.Write("scat.txt", "ROM 0x00000000\n");
    fs::path folder;
    {
        cli::ProgramFolder program;
        std::string error;
        ASSERT_TRUE(
            program.Prepare((dir.path() / "bin" / "skylift").string(), agent, scatter, {}, &error))
            << error;
        folder = fs::path(program.ProgramPath()).parent_path();
        ASSERT_NE(folder, dir.path() / "bin");
        ASSERT_TRUE(fs::exists(folder / "scat.txt"));
#ifndef _WIN32
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    }
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace skylift::test

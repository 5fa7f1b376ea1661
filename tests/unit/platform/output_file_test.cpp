#ifndef _WIN32
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace skylift::test {
namespace {

// The saved log is the user's file: the mode their umask gives any new file,
// not the private one of a temporary file.
TEST(OutputFile, CommittedFileGetsTheUsersUmask) {
    TempDir dir;
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        const std::string path = (dir.path() / ("log-" + std::to_string(mask))).string();
        const mode_t before = ::umask(mask);
        OutputFileError kind = OutputFileError::kNone;
        std::string error;
        auto file = CreateOutputFile(path, false, &kind, &error);
        ::umask(before);
        ASSERT_NE(file, nullptr) << error;
        const std::uint8_t bytes[] = {1, 2, 3};
        ASSERT_EQ(file->Commit(bytes, sizeof bytes, &error), OutputFileError::kNone) << error;
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    }
    // Only the committed files are left: no temporary beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              3);
}

TEST(OutputFile, UncommittedFileLeavesNothing) {
    TempDir dir;
    const std::string path = (dir.path() / "log").string();
    OutputFileError kind = OutputFileError::kNone;
    std::string error;
    {
        auto first = CreateOutputFile(path, false, &kind, &error);
        auto second = CreateOutputFile(path, false, &kind, &error);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);  // each has a temporary name of its own
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace skylift::test
#endif

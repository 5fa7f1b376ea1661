// A mistyped or unreadable image is named with the system's reason before
// anything else happens.
#include "cli/image_open_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/file_utils.h"
#include "support/temp_dir.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

TEST(ImageOpenFailure, GivesTheSystemsReason) {
    TempDir dir;
    fs::create_directory(dir.path() / "folder.bin");
    struct Case {
        std::string path;
        int error;  // 0: it opens
    };
    const Case cases[] = {
        {(dir.path() / "missing.bin").string(), ENOENT},
        {(dir.path() / "no-folder" / "image.bin").string(), ENOENT},
        {(dir.path() / "folder.bin").string(), EISDIR},
        // What it holds is the image check's to judge.
        {dir.Write("empty.bin", ""), 0},
        {dir.Write("image.bin", "body1234"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::optional<std::string> failure = cli::ImageOpenFailure(c.path);
        if (c.error == 0)
            EXPECT_EQ(failure, std::nullopt);
        else
            EXPECT_EQ(failure, std::string(std::strerror(c.error)));
    }
}

TEST(ImageOpenFailure, AFileWithoutTheRightToReadIsNamedSo) {
    TempDir dir;
    const std::string image = dir.Write("locked.bin", "body1234");
    fs::permissions(image, fs::perms::none);
    if (std::FILE* file = std::fopen(image.c_str(), "rb")) {
        std::fclose(file);
        GTEST_SKIP() << "this user reads files without the right to (root, or Windows)";
    }
    EXPECT_EQ(cli::ImageOpenFailure(image), std::string(std::strerror(EACCES)));
    fs::permissions(image, fs::perms::owner_all);
}

#ifndef _WIN32
// Opening a pipe would wait for a writer that never comes.
TEST(ImageOpenFailure, APipeOrADeviceIsNoImageAndIsNotWaitedFor) {
    TempDir dir;
    const std::string pipe = (dir.path() / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const std::string& path : {pipe, std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(cli::ImageOpenFailure(path), "not a plain file (a device, pipe or socket)");
    }
}
#endif

TEST(ImageOpens, WritesTheNameAsGivenWithTheReason) {
    TempDir dir;
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_FALSE(cli::ImageOpens("nonexist.bin", (dir.path() / "nonexist.bin").string(), err));
    EXPECT_EQ(ReadBack(err),
              "skylift: cannot open nonexist.bin: " + std::string(std::strerror(ENOENT)) + "\n");

    err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(cli::ImageOpens("image.bin", dir.Write("image.bin", "body1234"), err));
    EXPECT_EQ(ReadBack(err), "");
}

}  // namespace
}  // namespace skylift::test

/*
 * Follows an output file from CreateOutputFile through Reserve and Commit to its final name, in a
 * real temporary folder. Creating it opens a temporary file beside the target, and Commit writes
 * the bytes there and then renames it. An object destroyed without a commit takes its temporary
 * file with it, but one whose rename failed leaves the file behind, as it holds the bytes that
 * could not be put in place.
 */
#ifndef _WIN32
// The track log's file: its mode, what --force may replace, and what a failed
// rename keeps.
#include "platform/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/file_utils.h"
#include "support/temp_dir.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

const std::uint8_t kBytes[] = {1, 2, 3, 4};

// The one temporary file beside the target, while there is one.
std::string TemporaryIn(const fs::path& folder) {
    // The first match is returned, so the folder should hold no more than one unfinished file when
    // this is called.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".part-") != std::string::npos)
            return entry.path().string();
    return {};
}

TEST(OutputFile, ForceReplacesOnlyAPlainFileOrALinkToOne) {
    TempDir dir;
    const std::string plain = dir.Write("plain.bin", "old");
    ASSERT_EQ(mkfifo((dir.path() / "pipe").c_str(), 0644), 0);
    fs::create_directory(dir.path() / "folder");
    // A link is judged by what it points to: this one is refused because of its pipe, while the
    // link to the plain file is accepted.
    fs::create_symlink(dir.path() / "pipe", dir.path() / "to-pipe");
    fs::create_symlink(plain, dir.path() / "to-plain");
    struct Case {
        std::string name;
        const char* refusal;  // nullptr: replaced
    };
    const Case cases[] = {
        {"plain.bin", nullptr},      {"nothing-there.bin", nullptr},        {"to-plain", nullptr},
        {"pipe", "is a named pipe"}, {"to-pipe", "a link to a named pipe"}, {"folder", "folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir.path() / c.name).string();
        OutputFileError kind = OutputFileError::kNone;
        std::string error;
        // The second argument is the force flag. A refusal comes here already, before there are
        // any bytes to commit, and no object is returned.
        auto file = CreateOutputFile(path, true, &kind, &error);
        if (c.refusal) {
            EXPECT_FALSE(file);
            EXPECT_EQ(kind, OutputFileError::kCannotCreate);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(file) << error;
        ASSERT_EQ(file->Commit(kBytes, sizeof kBytes, &error), OutputFileError::kNone) << error;
        // symlink_status does not follow links, so for "to-plain" this shows that the link itself
        // gave way to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(ReadFileBytes(path), std::string("\1\2\3\4", 4));
    }
    // The link's target was not written through.
    EXPECT_EQ(ReadFileBytes(plain), std::string("\1\2\3\4", 4));
    EXPECT_TRUE(fs::is_fifo(dir.path() / "pipe"));
}

TEST(OutputFile, AFailedRenameKeepsTheWholeFileAndNamesIt) {
    TempDir dir;
    const std::string path = (dir.path() / "log.bin").string();
    OutputFileError kind = OutputFileError::kNone;
    std::string error;
    auto file = CreateOutputFile(path, true, &kind, &error);
    ASSERT_TRUE(file) << error;
    // Looked up before the commit, as the code picks this name itself and the error message has to
    // repeat it.
    const std::string temporary = TemporaryIn(dir.path());
    ASSERT_FALSE(temporary.empty());
    // Something that may not be replaced took the name during the read.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    EXPECT_NE(file->Commit(kBytes, sizeof kBytes, &error), OutputFileError::kNone);
    EXPECT_NE(error.find("kept as " + temporary), std::string::npos) << error;
    // Destroying the object would otherwise remove the temporary file; after the failed rename all
    // four bytes must still be there.
    file.reset();
    EXPECT_EQ(ReadFileBytes(temporary), std::string("\1\2\3\4", 4));
}

TEST(OutputFile, RoomIsReservedBeforeTheBytesAndGivenBackAfter) {
    TempDir dir;
    const std::string path = (dir.path() / "log.bin").string();
    OutputFileError kind = OutputFileError::kNone;
    std::string error;
    auto file = CreateOutputFile(path, false, &kind, &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->Reserve(65536, &error)) << error;
    // The reservation shows in the file's size at once, 65536 bytes with none written yet. Commit
    // must then cut the file down to the 4 bytes it is given.
    EXPECT_EQ(fs::file_size(TemporaryIn(dir.path())), 65536u);
    ASSERT_EQ(file->Commit(kBytes, sizeof kBytes, &error), OutputFileError::kNone) << error;
    EXPECT_EQ(fs::file_size(path), sizeof kBytes);
}

// The saved log is the user's file: the mode their umask gives any new file,
// not the private one of a temporary file.
TEST(OutputFile, CommittedFileGetsTheUsersUmask) {
    TempDir dir;
    // The expected mode is 0666 without the mask's bits: 022 gives 0644, 077 gives 0600 and 002
    // gives 0664. The file names carry the mask in decimal, so they are log-18, log-63 and log-2.
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}}) {
        SCOPED_TRACE(mask);
        const std::string path = (dir.path() / ("log-" + std::to_string(mask))).string();
        // The mask holds for the whole process, so it is put back before an assertion can leave
        // the loop. Commit therefore runs under the old mask, and the mode must still follow the
        // one in force at creation.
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
    // Both objects ended with the block above, and their temporary files with them; the target's
    // name was never taken.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace skylift::test
#endif

// The track log's file on Windows: what --force may replace, against the system
// the test runs on (Windows or Wine).

#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/output_file.h"

namespace skylift {
namespace {

namespace fs = std::filesystem;

const std::uint8_t kWrittenBytes[] = {1, 2, 3, 4};

fs::path FreshFolder() {
    const fs::path folder = fs::temp_directory_path() /
                            ("skylift-output-test-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

TEST(Win32OutputFile, ForceReplacesOnlyAPlainFileOrNothing) {
    const fs::path folder = FreshFolder();
    std::ofstream(folder / "plain.bin", std::ios::binary) << "old";
    fs::create_directory(folder / "folder");
    struct Case {
        std::string path;
        const char* refusal;  // nullptr: replaced
    };
    const Case cases[] = {
        {(folder / "plain.bin").string(), nullptr},
        {(folder / "nothing-there.bin").string(), nullptr},
        {(folder / "folder").string(), "is a folder"},
        {"NUL", "is a device"},
        {"\\\\.\\NUL", "is a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        OutputFileError kind = OutputFileError::kNone;
        std::string error;
        auto file = CreateOutputFile(c.path, true, &kind, &error);
        if (c.refusal) {
            EXPECT_FALSE(file);
            EXPECT_EQ(kind, OutputFileError::kCannotCreate);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(file) << error;
        ASSERT_EQ(file->Commit(kWrittenBytes, sizeof kWrittenBytes, &error), OutputFileError::kNone)
            << error;
        EXPECT_EQ(fs::file_size(c.path), sizeof kWrittenBytes);
    }
    // Nothing was left beside them.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    EXPECT_EQ(entries, 3);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace skylift

#endif

// The staging file's hold on Windows, against the system the test runs on
// (Windows or Wine): a second update keeps off, the flash library reads.

#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/new_file.h"

namespace skylift {
namespace {

namespace fs = std::filesystem;

struct StagingHoldTest : ::testing::Test {
    fs::path folder =
        fs::temp_directory_path() / ("skylift-hold-test-" + std::to_string(GetCurrentProcessId()));
    std::string staging = (folder / "Telvora_FW_Temp.bin").string();

    void SetUp() override {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The staging file made and written as the image check does, and held.
    std::unique_ptr<FileHold> WriteAndHold(const std::string& body) {
        std::FILE* file = CreateNewFile(staging.c_str());
        if (file == nullptr) return nullptr;
        std::unique_ptr<FileHold> hold = HoldFile(file, staging.c_str());
        std::fwrite(body.data(), 1, body.size(), file);
        std::fclose(file);
        return hold;
    }
};

TEST_F(StagingHoldTest, AStrictReaderReadsTheHeldFileWhole) {
    const auto hold = WriteAndHold("firmware body");
    ASSERT_NE(hold, nullptr);
    // As a library may open it: reading only, sharing only reading.
    const HANDLE file = CreateFileA(staging.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    char text[64] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(file, text, sizeof text, &got, nullptr)) << GetLastError();
    CloseHandle(file);
    EXPECT_EQ(std::string(text, got), "firmware body");
}

TEST_F(StagingHoldTest, EverySpellingOfTheFolderSeesTheHoldUntilItEnds) {
    auto hold = WriteAndHold("body");
    ASSERT_NE(hold, nullptr);
    std::string upper = staging;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string spellings[] = {
        staging,
        upper,
        (folder / "." / "Telvora_FW_Temp.bin").string(),
        (folder.parent_path() / folder.filename() / ".." / folder.filename() /
         "Telvora_FW_Temp.bin")
            .string(),
    };
    for (const auto& spelling : spellings) {
        EXPECT_TRUE(FileHeldElsewhere(spelling.c_str())) << spelling;
        std::FILE* again = std::fopen(spelling.c_str(), "rb");
        ASSERT_NE(again, nullptr) << spelling;
        EXPECT_EQ(HoldFile(again, spelling.c_str()), nullptr) << spelling;
        std::fclose(again);
    }
    // Another folder's staging file is not this one.
    fs::create_directories(folder / "other");
    EXPECT_FALSE(FileHeldElsewhere((folder / "other" / "Telvora_FW_Temp.bin").string().c_str()));

    hold.reset();
    EXPECT_FALSE(FileHeldElsewhere(staging.c_str()));
    // The system deletes the file that is no longer held.
    EXPECT_TRUE(DeleteFileA(staging.c_str())) << GetLastError();
}

}  // namespace
}  // namespace skylift

#endif  // _WIN32

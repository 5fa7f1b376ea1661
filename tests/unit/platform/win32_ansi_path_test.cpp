// A chosen path handed to the program's 8-bit calls, against the system the test
// runs on (Windows or Wine): a name the code page lacks, or a path too long for
// the dialog's buffers, is reached by its short name.

#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/win32/ansi_path.h"

namespace skylift {
namespace {

constexpr std::size_t kLimit = 256;

std::wstring TempFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"skylift-ansi-" + std::to_wstring(GetCurrentProcessId());
}

void MakeFile(const std::wstring& path, const char* text) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
    CloseHandle(file);
}

std::string ReadByNarrowName(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "(cannot open)";
    char text[64] = {};
    const std::size_t got = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    return std::string(text, got);
}

TEST(Win32AnsiPath, EveryChosenFileOpensByTheNameHandedOver) {
    const std::wstring root = TempFolder();
    CreateDirectoryW(root.c_str(), nullptr);
    struct Case {
        const char* name;
        std::wstring folder;  // below root
        bool keepsLongName;
    };
    std::wstring deep;
    while (root.size() + deep.size() < 300) deep += L"\\" + std::wstring(40, L'd');
    const Case cases[] = {
        {"plain name", L"\\plain", true},
        {"outside the code page", L"\\\x03A9mega-\x65E5\x672C", false},
        {"longer than the buffers", deep, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring folder = root;
        for (std::size_t at = 1; at <= c.folder.size(); ++at) {
            if (at == c.folder.size() || c.folder[at] == L'\\') {
                folder = root + c.folder.substr(0, at);
                CreateDirectoryW(folder.c_str(), nullptr);
            }
        }
        const std::wstring file = folder + L"\\r1.bin";
        MakeFile(file, c.name);

        const std::string handed = AnsiPath(file, kLimit);
        EXPECT_EQ(handed.find('?'), std::string::npos) << handed;
        EXPECT_LT(handed.size(), kLimit) << handed;
        EXPECT_EQ(ReadByNarrowName(handed), c.name) << handed;
        if (c.keepsLongName) {
            EXPECT_EQ(WidePath(handed), file);
        }
    }
    // A file still to be made has no short name: its own name, as the code page
    // renders it, is all there is.
    const std::string unmade = AnsiPath(root + L"\\\x03A9-new.bin", kLimit);
    EXPECT_NE(unmade.find('?'), std::string::npos) << unmade;

    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(root), error);
}

}  // namespace
}  // namespace skylift

#endif  // _WIN32

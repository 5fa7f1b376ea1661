/*
 * Drives the file-backed LinuxRegistry through its own key calls, through CTool's string helpers
 * and through LoggerMemoryStore, on a temporary folder. A write creates the folder, the settings
 * file and a lock file beside it; a read takes no lock, so it still answers while another holds
 * one. Several tests put something else in the store's place, such as a plain file, a pipe or
 * damaged text, and expect a read to find no copy. The helpers return 1 for success and 0 for
 * failure, and the reason is then found in GetLastError.
 */
#ifndef _WIN32
#include "platform/linux/linux_registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "support/fake_registry.h"
#include "support/temp_dir.h"
#include "support/virtual_clock.h"
#include "tool/logger_memory_store.h"
#include "tool/tool.h"

namespace skylift::test {
namespace {

class LinuxRegistryTest : public ::testing::Test {
  protected:
    // The order of declaration matters: members are built from top to bottom, and each one uses
    // the one above it. The folder itself is not created here, so a test that needs it, or
    // something else in its place, makes that first.
    TempDir dir;
    std::filesystem::path folder = dir.path() / "config" / "skylift";
    LinuxRegistry registry{folder};
    CTool tool{registry, kProductKey};

    std::string FileText() {
        std::ifstream in(registry.File(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(LinuxRegistryTest, AFailureKeepsTheSystemsError) {
    // A file where the store's folder should be: neither read nor write can work.
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "not a folder";
    RegKey key = 0;
    // The system's errno comes back in the registry's result with kSystemErrorFlag set; a path
    // that leads through a plain file gives ENOTDIR.
    EXPECT_EQ(registry.OpenKey(kHkeyCurrentUser, kProductKey, &key), kSystemErrorFlag | ENOTDIR);
    EXPECT_EQ(tool.WriteRegString(kHkeyCurrentUser, kAddressValue, "5F:4E:3D:2C:1B:0A"), 0);
    EXPECT_EQ(registry.GetLastError(), static_cast<std::uint32_t>(kSystemErrorFlag | ENOTDIR));
}

TEST_F(LinuxRegistryTest, MissingStoreIsNoCopy) {
    // Filled beforehand, so that a failed read that cleared its output would show.
    std::string text = "unchanged";
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 0);
    EXPECT_EQ(registry.GetLastError(), static_cast<std::uint32_t>(kErrorFileNotFound));
    EXPECT_EQ(text, "unchanged");
    // Reading must not create the store's folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(LinuxRegistryTest, WriteCreatesKeysAndSurvivesANewInstance) {
    ASSERT_EQ(tool.WriteRegString(kHkeyCurrentUser, kAddressValue, "5F:4E:3D:2C:1B:0A"), 1);
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);

    // A second instance on the same folder: what it finds must have come through the file. The key
    // and the value name are spelled in another case below and must still match.
    LinuxRegistry again(folder);
    RegKey key = 0;
    ASSERT_EQ(again.OpenKey(kHkeyCurrentUser, "software\\TELVORA", &key), kErrorSuccess);
    EXPECT_EQ(again.CloseKey(key), kErrorSuccess);
    // A handle is good for one close. The second gives 6, the same result that a query on a closed
    // key gets in QueryFollowsTheRegistry.
    EXPECT_EQ(again.CloseKey(key), 6);
    CTool other(again, kProductKey);
    std::string text;
    EXPECT_EQ(other.ReadRegString(kHkeyCurrentUser, "k204btmacaddress", text), 1);
    EXPECT_EQ(text, "5F:4E:3D:2C:1B:0A");

    // Overwritten in place; nothing but the store and its lock is left in the folder.
    ASSERT_EQ(tool.WriteRegString(kHkeyCurrentUser, kAddressValue, "FF:FF:FF:FF:FF:FF"), 1);
    // This instance had already read the old value, so it must look at the file again instead of
    // answering from memory.
    EXPECT_EQ(other.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 1);
    EXPECT_EQ(text, "FF:FF:FF:FF:FF:FF");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order of a directory listing is unspecified, so the names are sorted before they are
    // compared; '.' sorts before 's'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".settings.lock", "settings"}));
}

TEST_F(LinuxRegistryTest, QueryFollowsTheRegistry) {
    RegKey key = 0;
    ASSERT_EQ(registry.CreateKey(kHkeyCurrentUser, kProductKey, &key), kErrorSuccess);
    const std::uint8_t dword[4] = {1, 2, 3, 4};
    ASSERT_EQ(registry.SetValue(key, "D", kRegDword, dword, 4), kErrorSuccess);
    std::vector<std::uint8_t> big(300, 'a');
    ASSERT_EQ(registry.SetValue(key, "Big", kRegSz, big.data(), 300), kErrorSuccess);

    std::uint8_t buffer[256];
    std::uint32_t size = sizeof buffer, type = 0;
    EXPECT_EQ(registry.QueryValue(key, "D", &type, buffer, &size), kErrorSuccess);
    EXPECT_EQ(type, kRegDword);
    EXPECT_EQ(size, 4u);
    // The size goes in as the buffer's capacity and comes out as the value's length, here 4, so it
    // has to be set back to 256 before the next query.
    size = sizeof buffer;
    EXPECT_EQ(registry.QueryValue(key, "Big", &type, buffer, &size), kErrorMoreData);
    // The value does not fit in 256 bytes, and the call reports the 300 it needs, so a caller
    // could try again with enough room.
    EXPECT_EQ(size, 300u);
    size = sizeof buffer;
    EXPECT_EQ(registry.QueryValue(key, "None", &type, buffer, &size), kErrorFileNotFound);
    EXPECT_EQ(registry.CloseKey(key), kErrorSuccess);
    EXPECT_EQ(registry.QueryValue(key, "D", &type, buffer, &size), 6);

    // Through the helpers: neither counts as a copy.
    std::string text = "unchanged";
    // The first value is not of a string type and the second is longer than the helper takes. Both
    // return 0, and only the last error tells them apart.
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "D", text), 0);
    EXPECT_EQ(registry.GetLastError(), static_cast<std::uint32_t>(kErrorInvalidData));
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "Big", text), 0);
    EXPECT_EQ(registry.GetLastError(), static_cast<std::uint32_t>(kErrorMoreData));
    EXPECT_EQ(text, "unchanged");

    // A key path may not begin or end with a backslash, nor hold an empty part between two of
    // them.
    for (const char* bad : {"\\A", "A\\", "A\\\\B"}) {
        EXPECT_NE(registry.OpenKey(kHkeyCurrentUser, bad, &key), kErrorSuccess) << bad;
        EXPECT_NE(registry.CreateKey(kHkeyCurrentUser, bad, &key), kErrorSuccess) << bad;
    }
    // This other root key is turned down with the same 6 as a closed handle, though the path below
    // it is a good one.
    EXPECT_EQ(registry.OpenKey(0x80000002u, kProductKey, &key), 6);
}

TEST_F(LinuxRegistryTest, CorruptStoreIsNoCopyAndIsReplacedByTheNextWrite) {
    // The second text has a proper header, but its record stops after two bytes of data, 35 and
    // 46, and has no line end.
    const char* corrupt[] = {
        "garbage",
        "skylift-settings 1\nvalue\tSoftware\\Telvora\\R5300X\tK204BTMacAddress\t1\t3546",
        "\x00\x01\x02",
    };
    for (const char* bytes : corrupt) {
        // Each pass begins by overwriting the store that the pass before it repaired, so the
        // passes do not depend on each other.
        std::filesystem::create_directories(folder);
        std::ofstream(registry.File(), std::ios::binary | std::ios::trunc) << bytes;
        std::string text;
        EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 0) << bytes;
        EXPECT_TRUE(text.empty());
        EXPECT_EQ(tool.WriteRegString(kHkeyCurrentUser, kAddressValue, "11:22:33:44:55:66"), 1);
        EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 1);
        EXPECT_EQ(text, "11:22:33:44:55:66");
        // With position 0, rfind looks only at the start of the text, so a result of 0 means the
        // file begins with this header: the write has begun a new store in the second form.
        EXPECT_EQ(FileText().rfind("skylift-settings 2\n", 0), 0u);
    }
}

TEST_F(LinuxRegistryTest, TheFirstFormIsReadAndRewrittenReadablyAtTheNextChange) {
    std::filesystem::create_directories(folder);
    // A record of the first form has tabs between key, value name, type and data. The data is in
    // hexadecimal with its closing zero byte: 35 46 3A is "5F:" and the 00 at the end closes the
    // text.
    std::ofstream(registry.File(), std::ios::binary)
        << "skylift-settings 1\n"
           "value\tSoftware\\Telvora\\R5300X\tK204BTMacAddress\t1\t"
           "35463A34453A33443A32433A31423A304100\n";
    std::string text;
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 1);
    EXPECT_EQ(text, "5F:4E:3D:2C:1B:0A");
    EXPECT_EQ(FileText().rfind("skylift-settings 1\n", 0), 0u) << "reading changes nothing";

    // Remembering a logger changes a different value of the same key. That change rewrites the
    // whole file, so the address, which nobody touched, must come out in the readable form too.
    LoggerMemoryStore loggers(registry, kProductKey);
    ASSERT_TRUE(
        loggers.Remember(LoggerEntry{{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F}, "FT1", "R1", 0}));
    // The entry holds the address bytes last pair first: 0x0A to 0x5F is shown as
    // 5F:4E:3D:2C:1B:0A. Its time of 0 seconds is shown as the start of 1970.
    const std::string file = FileText();
    EXPECT_EQ(file.rfind("skylift-settings 2\n", 0), 0u);
    EXPECT_NE(file.find("\n[Software\\Telvora\\R5300X]\nK204BTMacAddress=5F:4E:3D:2C:1B:0A\n"),
              std::string::npos)
        << file;
    EXPECT_NE(file.find("\nK204Loggers:logger=5F:4E:3D:2C:1B:0A serial=FT1 release=R1 "
                        "seen=1970-01-01T00:00:00Z\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 1);
    EXPECT_EQ(text, "5F:4E:3D:2C:1B:0A");
    ASSERT_EQ(loggers.Load().size(), 1u);
    EXPECT_EQ(loggers.Load()[0].portSerial, "FT1");
}

TEST_F(LinuxRegistryTest, AMendedFilesBadLineIsNamedOnceAndLeftOut) {
    std::filesystem::create_directories(folder);
    std::ofstream(registry.File(), std::ios::binary) << "skylift-settings 2\n"
                                                        "[Software\\Telvora\\R5300X]\n"
                                                        "K204BTMacAddress 5F:4E:3D:2C:1B:0A\n"
                                                        "Other=kept\n";
    std::string text = "unchanged";
    ::testing::internal::CaptureStderr();
    // The first read reports the file's third line, which has a space where the '=' belongs. The
    // second read meets the same line and must stay silent.
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 0);
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 0);
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, "Other", text), 1);
    const std::string told = ::testing::internal::GetCapturedStderr();
    // The captured text is compared as a whole, so a second copy of the message, or one about
    // another line, would fail here.
    EXPECT_EQ(told, "settings: " + registry.File().string() +
                        ":3: no '=' after the name; the line is left out\n");
    EXPECT_EQ(text, "kept");
}

TEST_F(LinuxRegistryTest, UnwritableFolderFailsTheWriteOnly) {
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(folder) << "a file where the folder should be";
    EXPECT_EQ(tool.WriteRegString(kHkeyCurrentUser, kAddressValue, "x"), 0);
    EXPECT_NE(registry.GetLastError(), 0u);
    std::string text;
    // With a plain file at the folder's path there is no store to find, so this read returns 0
    // like one of a missing store.
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 0);
}

TEST_F(LinuxRegistryTest, AFifoInPlaceOfTheStoreIsNoCopyAndDoesNotBlock) {
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::mkfifo(registry.File().c_str(), 0600), 0);
    std::string text = "unchanged";
    // Without a writer at the other end, a blocking open would never return.
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 0);
    EXPECT_EQ(text, "unchanged");
    // The write puts a regular file in the pipe's place instead of writing into the pipe, and
    // reading then works as usual.
    ASSERT_EQ(tool.WriteRegString(kHkeyCurrentUser, kAddressValue, "11:22:33:44:55:66"), 1);
    EXPECT_TRUE(std::filesystem::is_regular_file(registry.File()));
    EXPECT_EQ(tool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 1);
    EXPECT_EQ(text, "11:22:33:44:55:66");
}

TEST_F(LinuxRegistryTest, ALockHeldElsewhereIsWaitedForAFewSecondsOnly) {
    ASSERT_EQ(tool.WriteRegString(kHkeyCurrentUser, kAddressValue, "11:22:33:44:55:66"), 1);
    // Another holder of the store's lock (a separate open file, as another process).
    const int other = ::open((folder / ".settings.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // A flock belongs to the open file description, not to the process, so this one keeps the
    // registry out although both are in the same process.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    VirtualClock clock;
    // The registry waits by the clock it is given, so the test can read the limit off exactly:
    // 3000 ms until the write gives up.
    LinuxRegistry waiting(folder, &clock);
    CTool waitingTool(waiting, kProductKey);

    EXPECT_EQ(waitingTool.WriteRegString(kHkeyCurrentUser, kAddressValue, "AA:BB:CC:DD:EE:FF"), 0);
    EXPECT_EQ(clock.NowMs(), 3000u);
    // Reading needs no lock; the copy is as it was.
    std::string text;
    EXPECT_EQ(waitingTool.ReadRegString(kHkeyCurrentUser, kAddressValue, text), 1);
    EXPECT_EQ(text, "11:22:33:44:55:66");

    ::close(other);
    // Closing the descriptor dropped the lock, so the same write now goes through on the same
    // instance.
    EXPECT_EQ(waitingTool.WriteRegString(kHkeyCurrentUser, kAddressValue, "AA:BB:CC:DD:EE:FF"), 1);
}

// Loggers of a batch are updated by processes of their own, each remembering
// its logger in the one store: a read-change-write waits for another's.
TEST_F(LinuxRegistryTest, AChangeHeldElsewhereIsWaitedForAFewSecondsOnly) {
    // Creates the folder, which the open below needs, and leaves one logger for Forget to aim at.
    LoggerMemoryStore(registry, kProductKey).Remember(LoggerEntry{{1, 2, 3, 4, 5, 6}, "", "", 1});
    // The change lock is a file apart from .settings.lock: it is held over a whole read, change
    // and write, so that two processes cannot both start from the same old list and lose one's
    // logger.
    const int other = ::open((folder / ".change.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    VirtualClock clock;
    LinuxRegistry waiting(folder, &clock);
    LoggerMemoryStore store(waiting, kProductKey);

    EXPECT_FALSE(store.Remember(LoggerEntry{{6, 5, 4, 3, 2, 1}, "", "", 2}));
    EXPECT_FALSE(store.Forget({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(clock.NowMs(), 6000u) << "three seconds for each";
    EXPECT_EQ(store.Load().size(), 1u) << "reading needs no lock";

    ::close(other);
    EXPECT_TRUE(store.Remember(LoggerEntry{{6, 5, 4, 3, 2, 1}, "", "", 2}));
    // Forget gave up as well, so the first logger is still there beside the new one.
    EXPECT_EQ(store.Load().size(), 2u);
}

TEST(DefaultSettingsFolderTest, FollowsXdgConfigHome) {
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied before the first setenv, which may spoil what getenv returned. After that the two
    // pointers only tell whether a variable was set at all, so one that was set but empty is put
    // back as empty.
    const std::string savedConfig = oldConfig ? oldConfig : "";
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg", 1);
    EXPECT_EQ(DefaultSettingsFolder(), std::filesystem::path("/tmp/xdg/skylift"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    ::setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(DefaultSettingsFolder(), std::filesystem::path("/home/someone/.config/skylift"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(DefaultSettingsFolder(), std::filesystem::path("/home/someone/.config/skylift"));

    // XDG_CONFIG_HOME is unset at this point, so it needs putting back only if it was set before.
    // HOME still has the test's value and must be either put back or removed.
    if (oldConfig) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    if (oldHome) {
        ::setenv("HOME", savedHome.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

}  // namespace
}  // namespace skylift::test
#endif

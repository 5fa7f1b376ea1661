// POSIX only: on Windows a path such as /dev/ttyUSB0 is not "whole" to the
// system, and --port names COM ports there.
#ifndef _WIN32
#include "platform/linux/whole_device_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "device/port_table.h"
#include "platform/device_path.h"
#include "support/temp_dir.h"

namespace skylift::test {
namespace {

namespace fs = std::filesystem;

TEST(WholeDevicePath, RelativePathsAreMadeWholeAndTheRestKept) {
    struct Case {
        std::string given, wanted;
    };
    const Case cases[] = {
        {"", ""},
        {"COM5", "COM5"},
        {"logger", "logger"},  // no path: refused later in its own words
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"//./COM10", "//./COM10"},
        {"./logger", "/no-such-folder/owner/logger"},
        {"sim/./pty", "/no-such-folder/owner/sim/pty"},
        {".//logger", "/no-such-folder/owner/logger"},
        // A folder that is not there cannot be followed: joined as it stands.
        {"links/../logger", "/no-such-folder/owner/links/../logger"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WholeDevicePathIn(c.given, "/no-such-folder/owner"), c.wanted) << c.given;
    EXPECT_EQ(WholeDevicePathIn("./logger", "/"), "/logger");
    EXPECT_EQ(WholeDevicePathIn("./..", "/no-such-folder/owner"), "/no-such-folder/owner/..");
    // Without a working folder the name stays as given, and is refused as it is.
    EXPECT_EQ(WholeDevicePathIn("./logger", ""), "./logger");
}

// ".." after a link leads where the system takes it, not one step back along
// the name; the device's own link keeps its name.
TEST(WholeDevicePath, TheFoldersOnTheWayAreFollowedAsTheSystemFollowsThem) {
    TempDir dir;
    const fs::path real = fs::canonical(dir.path());
    fs::create_directories(real / "a" / "b");
    fs::create_directory_symlink(real / "a" / "b", real / "links");
    fs::create_symlink("/dev/null", real / "a" / "logger");
    const std::string folder = real.string();
    EXPECT_EQ(WholeDevicePathIn("links/../logger", folder), (real / "a" / "logger").string());
    EXPECT_EQ(WholeDevicePathIn("a/b/../../logger", folder), (real / "logger").string());
    EXPECT_EQ(WholeDevicePathIn("./a/logger", folder), (real / "a" / "logger").string());
}

// The table gives every part (the serial port, its lock, the logging note, the
// flash engine by COMn) the one whole path, wherever the name came from.
TEST(WholeDevicePath, ThePortTableResolvesARelativePathAgainstTheWorkingFolder) {
    const std::string here = std::filesystem::current_path().string();
    PortTable table;
    table.Set(3, "/dev/ttyUSB0");
    EXPECT_EQ(table.Resolve("./logger"), here + "/logger");
    EXPECT_EQ(WholeDevicePath("./logger"), here + "/logger");
    EXPECT_EQ(table.Resolve("/dev/ttyS0"), "/dev/ttyS0");
    EXPECT_EQ(table.Resolve("COM3"), "/dev/ttyUSB0");
    EXPECT_EQ(table.Resolve("COM4"), std::nullopt);
    EXPECT_EQ(table.Resolve("logger"), std::nullopt);
}

}  // namespace
}  // namespace skylift::test
#endif

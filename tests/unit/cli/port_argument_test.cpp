// A --port written as a relative device path reaches the same device from
// every command: it is made whole against the working folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/port_selection.h"

namespace skylift::cli {
namespace {

TEST(WholePortArgument, RelativePathsAreMadeWholeAndTheRestKept) {
    const std::string here = std::filesystem::current_path().lexically_normal().string();
    struct Case {
        std::string given, wanted;
    };
    const Case cases[] = {
        {"COM5", "COM5"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"", ""},
        {"logger", "logger"},  // no path: refused later with its own words
        {"./logger", (std::filesystem::path(here) / "logger").string()},
        {"links/../logger", (std::filesystem::path(here) / "logger").string()},
    };
    for (const Case& c : cases) EXPECT_EQ(WholePortArgument(c.given), c.wanted) << c.given;
}

}  // namespace
}  // namespace skylift::cli

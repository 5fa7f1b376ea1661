// The names of saved logs: one a logger in a batch, even for loggers telling one
// address, and a new read's file beside an earlier one it must not replace.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "cli/log_name_from_address.h"
#include "support/temp_dir.h"

namespace skylift::cli {
namespace {

TEST(LogName, ANewReadBesideAnEarlierFileIsNamedWithItsTime) {
    std::tm at{};
    at.tm_year = 2026 - 1900;
    at.tm_mon = 2;
    at.tm_mday = 15;
    at.tm_hour = 9;
    at.tm_min = 5;
    at.tm_sec = 7;
    struct Case {
        const char* path;
        int attempt;
        const char* beside;
    };
    const Case cases[] = {
        {"/logs/logger-0A1B2C3D4E5F.bin", 1, "/logs/logger-0A1B2C3D4E5F-20260315-090507.bin"},
        {"/logs/logger-0A1B2C3D4E5F.bin", 3, "/logs/logger-0A1B2C3D4E5F-20260315-090507-3.bin"},
        {"/logs/tracks", 1, "/logs/tracks-20260315-090507"},
        {"/my logs.d/a.b.bin", 1, "/my logs.d/a.b-20260315-090507.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LogPathBeside(c.path, at, c.attempt), c.beside);
    }
}

TEST(LogName, EachLoggerOfABatchClaimsANameNoOtherHolds) {
    test::TempDir claims;
    const std::string folder = claims.path().string();
    int attempt = 0;
    EXPECT_EQ(ClaimLogFileName(folder, "0A:1B:2C:3D:4E:5F", attempt), "logger-0A1B2C3D4E5F.bin");
    EXPECT_EQ(attempt, 1);
    EXPECT_EQ(ClaimLogFileName(folder, "0A:1B:2C:3D:4E:51", attempt), "logger-0A1B2C3D4E51.bin");
    EXPECT_EQ(ClaimLogFileName(folder, "0A:1B:2C:3D:4E:5F", attempt), "logger-0A1B2C3D4E5F-2.bin");
    EXPECT_EQ(attempt, 2);
    EXPECT_EQ(ClaimLogFileName(folder, "0A:1B:2C:3D:4E:5F", attempt), "logger-0A1B2C3D4E5F-3.bin");
    // A folder that takes no claim names no file.
    EXPECT_EQ(ClaimLogFileName(folder + "/missing", "0A:1B:2C:3D:4E:5F", attempt), std::nullopt);
}

}  // namespace
}  // namespace skylift::cli

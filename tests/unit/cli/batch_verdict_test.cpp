// Which end a whole batch exits with, and what the table calls each end.
#include <gtest/gtest.h>

#include <vector>

#include "cli/batch/verdict.h"
#include "cli/exit_codes.h"

namespace skylift::cli {
namespace {

struct BatchCase {
    std::vector<int> codes;
    int expected;
};

TEST(BatchVerdict, TheMostSeriousEndIsTheBatchsExitCode) {
    const std::vector<BatchCase> cases = {
        {{0, 0, 0}, 0},
        {{0}, 0},
        {{}, kExitUsage},  // no logger at all is no success
        {{0, 130, 0}, 130},
        {{130, 69}, 69},
        {{69, 73}, 69},
        {{73, 65}, 73},
        {{65, 66}, 65},
        {{66, 64}, 66},
        {{74, 69}, 74},
        {{69, 75, 0}, 75},
        {{0, 75, 76}, 76},
        {{76, 130, 75, 69}, 76},
        {{kExitKilled, 75}, kExitSoftware},  // a child killed mid-flash outranks a lost address
        {{76, kExitKilled}, 76},
        {{127, 75}, kExitSoftware},  // a code nobody knows is no lesser end
        {{130, 130}, 130},
    };
    for (const BatchCase& c : cases) {
        EXPECT_EQ(BatchExitCode(c.codes), c.expected) << ::testing::PrintToString(c.codes);
        // The order of the loggers never matters.
        std::vector<int> reversed(c.codes.rbegin(), c.codes.rend());
        EXPECT_EQ(BatchExitCode(reversed), c.expected);
    }
}

TEST(BatchVerdict, EveryEndHasItsOwnWords) {
    EXPECT_EQ(VerdictOf(0), "ok");
    EXPECT_EQ(VerdictOf(76), "flash failed");
    EXPECT_EQ(VerdictOf(75), "flashed, address not restored");
    EXPECT_EQ(VerdictOf(130), "stopped before the flash");
    EXPECT_EQ(VerdictOf(kExitKilled), "ended unexpectedly");
    EXPECT_EQ(VerdictOf(127), "exit 127");
}

}  // namespace
}  // namespace skylift::cli

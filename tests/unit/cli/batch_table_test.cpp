// What a batch shows: each logger's line while it runs and the table at the end.
#include <gtest/gtest.h>

#include "cli/batch/table.h"
#include "cli/batch/verdict.h"

namespace skylift::cli {
namespace {

// A column is as wide as its longest cell plus two spaces: /dev/ttyUSB10 has 13 characters, so
// ADDRESS starts after 15. Times are rounded to whole seconds, 51.4 to 51 and 14.6 to 15.
TEST(BatchTable, ColumnsLineUpAndUnknownsAreDashes) {
    BatchLogger done;
    done.port = "COM21";
    done.Apply({StatusKind::kAddress, "0A:1B:2C:3D:4E:5F", 0});
    done.Apply({StatusKind::kBefore, "AXN_1.28", 0});
    done.Apply({StatusKind::kAfter, "AXN_1.30", 0});
    done.exitCode = 0;
    done.seconds = 51.4;
    BatchLogger failed;
    failed.port = "/dev/ttyUSB10";
    failed.exitCode = 76;
    failed.seconds = 14.6;
    // Its exit code is left unset, which is what the table shows as still running.
    BatchLogger running;
    running.port = "COM3";
    EXPECT_EQ(FormatBatchTable({done, failed, running}),
              "PORT           ADDRESS            BEFORE    AFTER     VERDICT        TIME\n"
              "COM21          0A:1B:2C:3D:4E:5F  AXN_1.28  AXN_1.30  ok             51 s\n"
              "/dev/ttyUSB10  -                  -         -         flash failed   15 s\n"
              "COM3           -                  -         -         still running  0 s\n");
}

// One logger is taken through its whole run, with the line checked after each change. The address
// arrives after the percent and must not clear it.
TEST(BatchTable, TheProgressLineFollowsTheStatus) {
    BatchLogger logger;
    logger.port = "COM21";
    EXPECT_EQ(FormatProgressLine(logger), "COM21  -  starting");
    logger.Apply({StatusKind::kStep, "Download and Update Firmware...", 0});
    logger.Apply({StatusKind::kPercent, "", 42});
    logger.Apply({StatusKind::kAddress, "0A:1B:2C:3D:4E:5F", 0});
    EXPECT_EQ(FormatProgressLine(logger),
              "COM21  0A:1B:2C:3D:4E:5F  Download and Update Firmware...  42%");
    // A new step has no percent until its transfer tells one.
    logger.Apply({StatusKind::kStep, "Testing...Please wait 30 secend.", 0});
    EXPECT_EQ(FormatProgressLine(logger),
              "COM21  0A:1B:2C:3D:4E:5F  Testing...Please wait 30 secend.");
    // Once there is an exit code, the verdict takes the place of the step.
    logger.exitCode = 75;
    EXPECT_EQ(FormatProgressLine(logger),
              "COM21  0A:1B:2C:3D:4E:5F  flashed, address not restored");
}

}  // namespace
}  // namespace skylift::cli

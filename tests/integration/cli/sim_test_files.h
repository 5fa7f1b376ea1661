#pragma once
// The simulator's own download agent, scatter file and a random test image,
// written into a test's folder by `skylift sim --write-test-files`.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/run_program.h"

namespace skylift::test {

// imageSize: the image body's bytes. A failure fails the test with the
// program's words; false then, for a caller that cannot go on without them.
inline bool WriteSimTestFiles(const std::filesystem::path& folder, const std::string& imageSize) {
    const ProgramResult made =
        RunProgram(SKYLIFT_CLI_PATH,
                   {"sim", "--write-test-files", folder.string(), "--image-size", imageSize}, 30);
    EXPECT_EQ(made.exitCode, 0) << made.err;
    return made.exitCode == 0;
}

}  // namespace skylift::test

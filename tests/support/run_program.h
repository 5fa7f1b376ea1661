#pragma once
// Runs a program to its end for a test, with what it printed and its exit code.

#include <string>
#include <vector>

namespace skylift::test {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not end by itself in time (it is killed)
    std::string out;
    std::string err;
};

// Runs path with the arguments; extraEnvironment entries are "NAME=value" (an
// entry "NAME=" removes NAME). Killed after timeoutSeconds.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                         int timeoutSeconds, const std::vector<std::string>& extraEnvironment = {});

}  // namespace skylift::test

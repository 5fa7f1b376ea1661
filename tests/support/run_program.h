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

// A signal sent to the program once its standard output shows a text, as a
// user presses Ctrl-C on seeing it.
struct SignalOnOutput {
    std::string text;
    int signal = 0;
};

// Runs path with the arguments; extraEnvironment entries are "NAME=value" (an
// entry "NAME=" removes NAME). Killed after timeoutSeconds.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                         int timeoutSeconds, const std::vector<std::string>& extraEnvironment = {},
                         const SignalOnOutput& signalOn = {});

}  // namespace skylift::test

#pragma once
// Runs a program to its end for a test, with what it printed and its exit code.

#include <string>
#include <vector>

namespace skylift::test {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not end by itself in time (it is killed)
    std::string out;
    std::string err;
    double secondsAfterSignal = -1;  // from the signal to the program's end; -1: none sent
};

// A signal sent to the program once its standard output shows a text, as a
// user presses Ctrl-C on seeing it.
struct SignalOnOutput {
    std::string text;
    int signal = 0;
};

// The folder the programs a test runs keep their port lock files in (in place
// of /var/lock), made on first use and removed when the test process ends.
const std::string& TestLockFolder();

// In a child just started: killed when the test that started it dies, so that
// a test ended by a crash leaves no program behind (which would hold the test
// runner's output open, and a logger's port).
void DieWithParent();

// Runs path with the arguments; extraEnvironment entries are "NAME=value" (an
// entry "NAME=" removes NAME). Killed after timeoutSeconds.
ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& arguments,
                         int timeoutSeconds, const std::vector<std::string>& extraEnvironment = {},
                         const SignalOnOutput& signalOn = {});

// The same as `path arguments | tee teeFile` run from a shell: one process
// group, the signal sent to the whole group once tee's output shows the text
// (tee dies of it, as at a terminal). out is what tee passed on, err the
// program's, the exit code the program's.
ProgramResult RunProgramThroughTee(const std::string& path,
                                   const std::vector<std::string>& arguments, int timeoutSeconds,
                                   const std::vector<std::string>& extraEnvironment,
                                   const SignalOnOutput& signalOn, const std::string& teeFile);

}  // namespace skylift::test

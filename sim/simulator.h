#pragma once
// skylift-sim's whole program, so that other front ends (`skylift sim`) run it too.

#include <memory>

namespace CLI {
class FormatterBase;
}

namespace skylift::sim {

// Parses the options, serves the simulated logger until SIGINT, SIGTERM or
// SIGHUP (or writes the test files and returns); the process's exit code. The
// help is laid out by formatter, the front end's own (CLI11's where null).
int RunSimulator(int argc, char** argv, std::shared_ptr<CLI::FormatterBase> formatter = nullptr);

}  // namespace skylift::sim

#pragma once
// skylift-sim's whole program, so that other front ends (`skylift sim`) run it too.

namespace skylift::sim {

// Parses the options, serves the simulated logger until SIGINT, SIGTERM or
// SIGHUP (or writes the test files and returns); the process's exit code.
int RunSimulator(int argc, char** argv);

}  // namespace skylift::sim

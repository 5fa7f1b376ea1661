#pragma once
// What a batch shows of its loggers: one line per logger while they run, and
// the table at the end.

#include <optional>
#include <string>
#include <vector>

#include "cli/batch/status.h"

namespace skylift::cli {

// What the batch knows of one logger, from its child's status lines and end.
struct BatchLogger {
    std::string port;  // as the owner named it, or the device path that answered
    std::string address;
    std::string before;
    std::string after;
    std::string step;
    int percent = -1;             // -1: no transfer under way
    std::optional<int> exitCode;  // set once the child ended (kExitKilled: by a signal)
    double seconds = 0;

    void Apply(const StatusField& field);
};

// "COM21  0A:1B:2C:3D:4E:5F  Download and Update Firmware...  42%"
std::string FormatProgressLine(const BatchLogger& logger);

// The table with a header line, each column as wide as its widest cell; "-" for what is not known.
std::string FormatBatchTable(const std::vector<BatchLogger>& loggers);

}  // namespace skylift::cli

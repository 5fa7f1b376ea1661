#pragma once
// skylift-sim's options for the track log: its size, the generated track,
// logging on or off, the full mode and the faults of the log read.

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "track_log_commands.h"

namespace skylift::sim {

struct TrackLogSettings {
    TrackLogOptions options;
    std::vector<std::string> faults;
    bool loggingOff = false;
    std::string fromFile;  // the log memory's bytes
    std::uint32_t writeAddress = 0;
    bool writeAddressGiven = false;
};

void AddTrackLogOptions(CLI::App& app, TrackLogSettings& settings);

// After parsing: checks the size and turns the fault texts into faults; false
// with error set.
bool FinishTrackLogOptions(TrackLogSettings& settings, std::string& error);

}  // namespace skylift::sim

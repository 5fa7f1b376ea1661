#pragma once
// skylift-sim's command line: its options, and their check into the settings of
// the logger's sides and line.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "nmea_side.h"
#include "rom_side.h"
#include "test_files.h"
#include "track_log_options.h"

namespace skylift::sim {

struct SimulatorOptions {
    // Filled by Check from the command line's values.
    NmeaOptions nmea;
    RomSideOptions rom;
    LineOptions line;

    std::string linkPath;
    std::string usbSerial;  // the USB serial number its port reports; empty: none
    // Reported instead once a download has ended; empty: the port keeps its own.
    std::string swapAfterFlash;
    // The USB bus and device address its port reports ("BUS.DEVICE"; empty:
    // none), and the one it reports once a download has ended (plugged in again).
    std::string usbAddress;
    std::string replugAfterFlash;
    std::string releaseBeforeFlash;  // as given; empty: the release after it
    std::string logPath;
    std::string testFilesDir;
    std::uint32_t imageSize = kDefaultImageBody;
    bool verbose = false;
    TrackLogSettings trackLog;

    // As given; Check turns them into the settings above.
    std::string address = nmea.address;
    std::vector<std::string> faults;
    bool noAnswer = false, answerFF = false, noAck = false, lateAck = false, quiet = false;
    bool ackWithStartUpNotice = false;
    int restartMs = static_cast<int>(nmea.restartSilence.count());
    int turnaroundMs = 1;
    std::uint32_t stuckAt = 0;
    double bootNoticeDelay = 0;
};

// Declares every option on app, bound to options.
void AddSimulatorOptions(CLI::App& app, SimulatorOptions& options);

// Checks the values that CLI11 cannot and fills the sides' settings; false,
// with error set, for a bad or contradictory option.
bool CheckSimulatorOptions(SimulatorOptions& options, std::string& error);

}  // namespace skylift::sim

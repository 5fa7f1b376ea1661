#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "framework/clock.h"

namespace skylift::cli {

struct UpdateOptions {
    std::string image;
    // "COMn", a device path (entered in the port table), or empty: the logger's
    // port found automatically.
    std::string port;
    std::vector<std::string> portMaps;  // "COMn=/dev/path"
    std::string agent;                  // instead of DA_MT3329_*.bin in the program folder
    std::string scatter;                // instead of scat.txt in the program folder
    std::string settingsFolder;         // instead of the user's settings store
    std::string saveLog;                // save the track log here before the update
    bool force = false;                 // saveLog may replace an existing file
    std::uint32_t logSpeed = 115200;    // the line speed asked for saveLog's read
    bool incremental = false;           // saveLog holds an earlier dump to build on
    // Without a terminal to ask: a logger that does not tell its address, and is
    // not certainly another one, gets the address of the logger last updated here.
    bool addressFromCopy = false;
    bool verbose = false;
    bool quiet = false;  // only errors and the verdict
    // Shows everything on err and prints the update's report as JSON on out.
    bool json = false;
    // In a batch: saveLog is a folder, the log goes into it named after the
    // logger's address; status, when set, is told the update's progress.
    bool logNameFromAddress = false;
    std::string logNameClaims;  // in a batch: where its children claim their logs' names
    std::FILE* status = nullptr;
    // In a batch: the file with what the address memory held when the batch
    // began; the update's identity decisions rest on it alone.
    std::string memoryAtStart;
};

// `skylift update`: the dialog's update sequence through a terminal face.
// Every fixed wait, the flash engine's too, goes through clock (main: the
// system's). Returns the exit code.
int RunUpdate(const UpdateOptions& options, Clock& clock, std::FILE* out, std::FILE* err);

}  // namespace skylift::cli

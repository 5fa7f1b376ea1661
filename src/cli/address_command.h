#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "framework/clock.h"

namespace skylift::cli {

struct AddressOptions {
    std::string port;  // "COMn", a device path, or empty: the logger's port found automatically
    std::vector<std::string> portMaps;
    std::string settingsFolder;
    bool restore = false;  // write back the stored address certain to be this logger's
    // Without a terminal to ask, --restore may write the last address stored here
    // to a logger that is not certainly another one.
    bool addressFromCopy = false;
    std::string set;     // twelve hex digits to write; empty: none
    bool list = false;   // show the address memory; touches no port
    std::string forget;  // drop this address from the memory; touches no port
    bool verbose = false;
    // Shows everything on err and prints what was found and done as JSON on out.
    bool json = false;
};

// `skylift address`: reads the logger's Bluetooth address and the stored copy,
// or writes one back and waits for the logger's acknowledgement. Never writes
// six 0xFF bytes, nor over an address the logger tells. Every wait goes
// through clock. Returns the exit code.
int RunAddress(const AddressOptions& options, Clock& clock, std::FILE* out, std::FILE* err);

}  // namespace skylift::cli

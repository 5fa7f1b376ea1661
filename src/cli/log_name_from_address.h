#pragma once
// A batch saves each logger's track log into one folder, under a name made
// from the logger's Bluetooth address, so each logger's log finds its own file
// again in the next batch (an incremental read builds on it).

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace skylift::cli {

// "logger-0A1B2C3D4E5F.bin" for the address "0A:1B:2C:3D:4E:5F".
std::string LogFileNameFor(const std::string& addressText);

// The path in folder of the log of the logger on port (COMn or a device path),
// asked for its address; nothing, with the reason on err, when the port cannot
// be opened or the logger does not tell a known address. addressText is set
// when the logger told it.
std::optional<std::string> LogPathByAddress(const std::string& folder, const std::string& port,
                                            const std::vector<std::string>& portMaps,
                                            std::string& addressText, std::FILE* err);

}  // namespace skylift::cli

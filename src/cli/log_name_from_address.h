#pragma once
// A batch saves each logger's track log into one folder, under a name made
// from the logger's Bluetooth address, so each logger's log finds its own file
// again in the next batch (an incremental read builds on it).

#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace skylift::cli {

// "logger-0A1B2C3D4E5F.bin" for the address "0A:1B:2C:3D:4E:5F"; the
// attempt-th name (from 1) of a batch's loggers telling one address:
// "logger-0A1B2C3D4E5F-2.bin" for the second.
std::string LogFileNameFor(const std::string& addressText, int attempt = 1);

// In a batch each child claims its log's name in the batch's claims folder, so
// that two loggers telling one address never write one file: the first name of
// LogFileNameFor that no other child holds. attempt says which it was (above 1:
// another logger of the batch told this address too); nothing when the folder
// takes no claim.
std::optional<std::string> ClaimLogFileName(const std::string& claims,
                                            const std::string& addressText, int& attempt);

// The path of a new read's file beside an earlier file it must not replace: the
// same name with the date and time of the read, "logger-0A1B2C3D4E5F-20260315-
// 090000.bin", and "-2", "-3" ... after it for the attempt-th try (from 1).
std::string LogPathBeside(const std::string& path, const std::tm& readAt, int attempt);

// The path in folder of the log of the logger on port (COMn or a device path),
// asked for its address; nothing, with the reason on err, when the port cannot
// be opened or the logger does not tell a known address. addressText is set
// when the logger told it.
// claims: the batch's claims folder (ClaimLogFileName), or empty outside a batch.
std::optional<std::string> LogPathByAddress(const std::string& folder, const std::string& port,
                                            const std::vector<std::string>& portMaps,
                                            const std::string& claims, std::string& addressText,
                                            std::FILE* err);

}  // namespace skylift::cli

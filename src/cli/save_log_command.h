#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/clock.h"

namespace skylift::cli {

struct UpdateOptions;

// What one read did, for --json.
struct SaveLogReport {
    std::string port;            // the port read, once chosen
    std::string address;         // in a batch: the logger's address the log is named after
    std::uint32_t logBytes = 0;  // the log read, as the logger held it
    std::string failure;         // why it was not saved, when it was not
};

struct SaveLogOptions {
    std::string file;
    // "COMn", a device path, or empty: the logger's port found automatically.
    std::string port;
    std::vector<std::string> portMaps;  // "COMn=/dev/path"
    bool force = false;                 // replace an existing file
    bool verbose = false;
    bool quiet = false;               // only errors and the verdict
    std::uint32_t logSpeed = 115200;  // the line speed asked for the read
    // FILE holds an earlier dump: keep what the logger still holds of it.
    bool incremental = false;
    // In a batch: file is a folder, the log goes into it named after the
    // logger's address; status, when set, is told the read's progress.
    bool logNameFromAddress = false;
    // The batch's folder where its children claim their logs' names.
    std::string logNameClaims;
    std::FILE* status = nullptr;
    // Told the path of the file the log was saved to, when set.
    std::vector<std::string>* written = nullptr;
    // Shows everything on err and prints the read's report as JSON on out.
    bool json = false;
    // Told what the read did, when set.
    SaveLogReport* report = nullptr;
};

// `skylift save-log`: saves the logger's track log to a file that appears only
// when the log was read whole. Every wait goes through clock. Returns the exit
// code.
int RunSaveLog(const SaveLogOptions& options, Clock& clock, std::FILE* out, std::FILE* err);

// `skylift update --save-log FILE`: the same on the update's port, before the
// update; kExitSuccess when the update may go on. written: as SaveLogOptions.
int SaveLogBeforeUpdate(const UpdateOptions& options, Clock& clock, std::FILE* out, std::FILE* err,
                        std::vector<std::string>* written = nullptr);

}  // namespace skylift::cli

#pragma once
// How an update ended, as the dialog showed it, and the exit code of each end.

#include <string>

namespace skylift::cli {

enum class UpdateOutcome {
    kSucceeded,           // "Download and Update Successfully"
    kAddressNotRestored,  // flashed, but the Bluetooth address did not come back
    kStagingFailed,       // the working copy beside the image cannot be made
    kImageUnreadable,     // the image cannot be opened or read
    kImageRefused,        // the image's trailer or size is wrong
    kNotStarted,          // the dialog refused to start for another reason
    kPortFailed,          // the port or the address step failed before the flash
    kFailed,              // the flash failed
    kUnknown,             // the update ended on a status that is none of these
};

// The outcome of an update that ran to its end, from its last status text.
UpdateOutcome OutcomeOfStatus(const std::string& lastStatus);

// The exit code of an outcome (cli/exit_codes.h).
int ExitCodeFor(UpdateOutcome outcome);

}  // namespace skylift::cli

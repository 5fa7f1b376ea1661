#pragma once
// The exit code of an update, from what its report says it did.

#include "dialog/update_report.h"

namespace skylift::cli {

// The exit code of an outcome (cli/exit_codes.h).
int ExitCodeFor(UpdateOutcome outcome);

// The exit code of an update that ran as far as its report says.
inline int ExitCodeFor(const UpdateReport& report) { return ExitCodeFor(report.outcome); }

}  // namespace skylift::cli

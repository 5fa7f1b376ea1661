#pragma once
// What one logger's end in a batch means, and which end the batch exits with.

#include <string>
#include <vector>

namespace skylift::cli {

// A child that did not exit by itself (killed by a signal) counts as this.
inline constexpr int kExitKilled = -2;

// The verdict column of the batch table for a child's exit code.
std::string VerdictOf(int exitCode);

// 0 when every logger succeeded (and there was at least one); otherwise the
// most serious of the codes.
int BatchExitCode(const std::vector<int>& exitCodes);

}  // namespace skylift::cli

#pragma once
// The platforms of this machine as every subcommand sets them up.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_set.h"

namespace skylift::cli {

// Nothing, with the reason written to err, when they cannot be set up (a
// malformed port table entry, say); the caller then exits with kExitUsage.
std::unique_ptr<PlatformSet> SetUpPlatforms(const PlatformOptions& options, std::FILE* err);

// The same for a subcommand run from this program's own folder: its port table
// entries, its settings folder (empty: the user's) and the flash engine's clock.
std::unique_ptr<PlatformSet> SetUpPlatforms(Clock& engineClock,
                                            const std::vector<std::string>& portMaps,
                                            const std::string& settingsFolder, std::FILE* err);

}  // namespace skylift::cli

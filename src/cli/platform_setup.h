#pragma once
// The platforms of this machine as every subcommand sets them up.

#include <cstdio>
#include <memory>

#include "platform/platform_set.h"

namespace skylift::cli {

// Nothing, with the reason written to err, when they cannot be set up (a
// malformed port table entry, say); the caller then exits with kExitUsage.
std::unique_ptr<PlatformSet> SetUpPlatforms(const PlatformOptions& options, std::FILE* err);

}  // namespace skylift::cli

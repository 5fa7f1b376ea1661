#include "cli/platform_setup.h"

#include <string>

namespace skylift::cli {

std::unique_ptr<PlatformSet> SetUpPlatforms(const PlatformOptions& options, std::FILE* err) {
    std::string error;
    std::unique_ptr<PlatformSet> platforms = CreatePlatformSet(options, &error);
    if (!platforms) std::fprintf(err, "skylift: %s\n", error.c_str());
    return platforms;
}

}  // namespace skylift::cli

#include "cli/platform_setup.h"

#include <filesystem>
#include <string>

namespace skylift::cli {

std::unique_ptr<PlatformSet> SetUpPlatforms(const PlatformOptions& options, std::FILE* err) {
    std::string error;
    std::unique_ptr<PlatformSet> platforms = CreatePlatformSet(options, &error);
    if (!platforms) std::fprintf(err, "skylift: %s\n", error.c_str());
    return platforms;
}

std::unique_ptr<PlatformSet> SetUpPlatforms(Clock& engineClock,
                                            const std::vector<std::string>& portMaps,
                                            const std::string& settingsFolder, std::FILE* err) {
    PlatformOptions options;
    options.programDir = std::filesystem::path(CurrentProgramPath()).parent_path().string();
    options.engineClock = &engineClock;
    options.portOverrides = portMaps;
    options.settingsFolder = settingsFolder;
    return SetUpPlatforms(options, err);
}

}  // namespace skylift::cli

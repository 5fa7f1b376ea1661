#include "cli/shared_options.h"

namespace skylift::cli {

void AddPortOptions(CLI::App& command, PortChoice& choice, std::vector<std::string>& portMaps,
                    const PortOptionTexts& texts) {
    CLI::Option* port = command.add_option("--port", choice.ports, texts.port)
                            ->type_name("PORT")
                            ->allow_extra_args(false);
    command.add_flag("--all", choice.all, texts.all)->excludes(port);
    // Between a batch and its children only.
    command.add_option("--status-fd", choice.statusFd)->group("");
    command.add_flag("--log-name-from-address", choice.logNameFromAddress)->group("");
    command.add_option("--log-name-claims", choice.logNameClaims)->group("");
#ifdef _WIN32
    command.add_option("--stop-event", choice.stopEvent)->group("");
#endif
    command.add_option("--map", portMaps, texts.map)->type_name("ENTRY");
}

void AddLogOptions(CLI::App& command, bool& force, std::uint32_t& logSpeed, bool& incremental,
                   const LogOptionTexts& texts, CLI::Option* needed) {
    command.add_flag("--force", force, texts.force);
    command.add_option("--log-speed", logSpeed, texts.logSpeed)
        ->type_name("N")
        ->check(CLI::IsMember({38400, 57600, 115200}))
        ->capture_default_str();
    CLI::Option* incrementalFlag =
        command.add_flag("--incremental", incremental, texts.incremental);
    if (needed != nullptr) incrementalFlag->needs(needed);
}

void AddShowOptions(CLI::App& command, bool& quiet, bool& verbose, bool& json) {
    command.add_flag("-q,--quiet", quiet,
                     "Only errors and the verdict: no progress or status lines");
    command.add_flag("-v,--verbose", verbose, "Trace on stderr");
    command.add_flag("--json", json, kJsonHelp);
}

bool WatchStopOfBatch(const PortChoice& choice, std::FILE* err) {
#ifdef _WIN32
    return WatchBatchStop(choice.stopEvent, err);
#else
    (void)choice;
    (void)err;
    return true;
#endif
}

}  // namespace skylift::cli

#include "cli/command_line.h"

#include <memory>
#include <string>

#include "cli/exit_codes.h"
#include "cli/help_formatter.h"

namespace skylift::cli {

void DeclareProgramOptions(CLI::App& app, ProgramOptions& options) {
    // Before the subcommands: they take the formatter over from here.
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("-V,--version", "skylift " + std::string(SKYLIFT_VERSION));
    app.require_subcommand(1);
    app.add_flag("-v,--verbose", options.verbose,
                 "Trace every sentence and protocol step with timestamps on stderr");
}

int RunChosen(const std::vector<Subcommand>& commands) {
    for (const Subcommand& command : commands)
        if (command.command != nullptr && *command.command) return command.run();
    return kExitUsage;
}

}  // namespace skylift::cli

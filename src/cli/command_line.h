#pragma once
// The program's app: its own options, and each subcommand as declared on it.

#include <CLI/CLI.hpp>
#include <functional>
#include <vector>

namespace skylift::cli {

// The options before any subcommand's.
struct ProgramOptions {
    bool verbose = false;
};

// A subcommand declared on the app with its options, and how it runs once the
// command line chose it: its exit code.
struct Subcommand {
    CLI::App* command = nullptr;
    std::function<int()> run;
};

// The help formatter, --version and -v, --verbose; one subcommand required.
void DeclareProgramOptions(CLI::App& app, ProgramOptions& options);

// The one among commands the command line chose, run: its exit code.
int RunChosen(const std::vector<Subcommand>& commands);

// Each subcommand declared with its options, in its own file: update_command.cpp,
// save_log_command.cpp, check_command.cpp, ports_command.cpp,
// address_command.cpp, sim_command.cpp and help_command.cpp.
Subcommand AddUpdateCommand(CLI::App& app, const ProgramOptions& program);
Subcommand AddSaveLogCommand(CLI::App& app, const ProgramOptions& program);
Subcommand AddCheckCommand(CLI::App& app);
Subcommand AddPortsCommand(CLI::App& app);
Subcommand AddAddressCommand(CLI::App& app, const ProgramOptions& program);
// Not on Windows, which has no pseudo-terminal for the simulated logger.
Subcommand AddSimCommand(CLI::App& app);
Subcommand AddHelpCommand(CLI::App& app);

// `skylift sim ...`: its arguments go to the simulator untouched, unparsed.
bool IsSimCommand(int argc, char** argv);

}  // namespace skylift::cli

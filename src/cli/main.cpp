// skylift: the firmware updater of the Telvora R-5300X GPS logger, from a terminal.
#include <CLI/CLI.hpp>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/exit_codes_help.h"
#include "cli/help_formatter.h"
#include "cli/sim_command.h"

using namespace skylift::cli;

int main(int argc, char** argv) {
    // `skylift sim` hands its arguments to the simulator untouched.
    if (IsSimCommand(argc, argv)) return RunSim(argc - 1, argv + 1);

    CLI::App app{"Skylift: firmware updater for the Telvora R-5300X GPS data logger",
                 ProgramName(argc > 0 ? argv[0] : nullptr)};
    ProgramOptions program;
    DeclareProgramOptions(app, program);
    // In the order the help lists them.
    const std::vector<Subcommand> commands = {
        AddUpdateCommand(app, program),
        AddSaveLogCommand(app, program),
        AddCheckCommand(app),
        AddPortsCommand(app),
        AddAddressCommand(app, program),
        AddSimCommand(app),
        AddHelpCommand(app),
    };
    AddExitCodesHelp(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& parse) {
        return app.exit(parse) == 0 ? kExitSuccess : kExitUsage;
    }
    return RunChosen(commands);
}

#include "cli/sim_command.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_codes.h"

#ifndef _WIN32
#include "cli/help_formatter.h"
#include "simulator.h"
#endif

namespace skylift::cli {

int RunSim(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    // The simulated logger lives on a pseudo-terminal, which Windows does not have.
    std::fprintf(stderr, "skylift: the simulated logger runs on Linux only\n");
    return kExitUsage;
#else
    // The usage line names the command as the user typed it.
    std::vector<char*> arguments(argv, argv + argc);
    std::string name = "skylift sim";
    if (!arguments.empty()) arguments[0] = name.data();
    arguments.push_back(nullptr);
    return sim::RunSimulator(argc, arguments.data(), std::make_shared<HelpFormatter>());
#endif
}

bool IsSimCommand(int argc, char** argv) { return argc >= 2 && std::string(argv[1]) == "sim"; }

Subcommand AddSimCommand(CLI::App& app) {
#ifdef _WIN32
    // Windows has no pseudo-terminal for it: not offered there.
    (void)app;
    return {};
#else
    // Only listed: IsSimCommand hands `skylift sim` to the simulator before parsing.
    CLI::App* command =
        app.add_subcommand("sim", "Start the simulated logger (options: skylift sim --help)");
    // Reached only when an option stood before the word sim.
    return {command, [] {
                std::fputs(
                    "skylift: sim takes no skylift options; its own come after it "
                    "(skylift sim --help)\n",
                    stderr);
                return kExitUsage;
            }};
#endif
}

}  // namespace skylift::cli

#include "cli/sim_command.h"

#include <cstdio>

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
    return sim::RunSimulator(argc, argv, std::make_shared<HelpFormatter>());
#endif
}

}  // namespace skylift::cli

// skylift-sim: a simulated Telvora R-5300X on a pseudo-terminal.

#include <memory>

#include "cli/help_formatter.h"
#include "simulator.h"

// Its help laid out as skylift's: 80 columns.
int main(int argc, char** argv) {
    return skylift::sim::RunSimulator(argc, argv, std::make_shared<skylift::cli::HelpFormatter>());
}

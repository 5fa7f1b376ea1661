#pragma once
// The one table of exit codes, under the program's own help.

#include <CLI/CLI.hpp>

namespace skylift::cli {

// The table as the program's footer, and a pointer to it under every
// subcommand's help; once every subcommand is declared.
void AddExitCodesHelp(CLI::App& app);

}  // namespace skylift::cli

#pragma once
// The skylift program run to its end as an owner or a script runs it.

#include <string>
#include <vector>

#include "support/run_program.h"

namespace skylift::test {

// With the machine's own port table, whatever the caller's environment had.
inline ProgramResult Skylift(const std::vector<std::string>& arguments, int timeoutSeconds = 30,
                             const std::vector<std::string>& environment = {}) {
    std::vector<std::string> env = environment;
    env.push_back("SKYLIFT_PORTS=");
    return RunProgram(SKYLIFT_CLI_PATH, arguments, timeoutSeconds, env);
}

}  // namespace skylift::test

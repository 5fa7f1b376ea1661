#pragma once
// One child of a batch: this program run again for one logger, its standard
// output, its standard error and its status channel each on a pipe of its own.
// POSIX only.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace skylift::cli {

// The descriptor the child's status channel is on (its --status-fd).
inline constexpr int kChildStatusFd = 3;

struct ChildProcess {
    pid_t pid = -1;
    int out = -1;  // read ends; -1 once closed
    int err = -1;
    int status = -1;
};

// Starts program with arguments (after its own name) in a process group of its
// own, so that the terminal's signals reach only the batch, which passes them
// on; the stop signals blocked until the child's stop guard is up; its input
// is /dev/null. Nothing, with the reason, when it cannot start.
std::optional<ChildProcess> StartChild(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       std::string& error);

// This program's own file, to run again.
std::string OwnProgramPath();

}  // namespace skylift::cli

#pragma once
// Runs the children of a batch at once and reports them: their output carried
// line by line with the port in front (or, on a terminal, one redrawn line per
// logger), stop requests passed on to every child, every child waited for, a
// table at the end. POSIX only.

#include <cstdio>
#include <string>
#include <vector>

namespace skylift::cli {

struct BatchJob {
    std::string port;                    // shown in front of its lines and in the table
    std::vector<std::string> arguments;  // the child's, after the program's name
};

// The batch's exit code: 0 only when every child succeeded.
int RunBatchJobs(const std::vector<BatchJob>& jobs, std::FILE* out, std::FILE* err);

}  // namespace skylift::cli

#pragma once
// Runs the children of a batch at once and reports them: their output carried
// line by line with the port in front (or, on a terminal, one redrawn line per
// logger), stop requests passed on to every child, every child waited for, a
// table at the end. One loop for every platform: a thread per stream of each
// child reads it to its end and hands the loop what it read.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch/child.h"

namespace skylift::cli {

struct BatchJob {
    std::string port;                    // shown in front of its lines and in the table
    std::vector<std::string> arguments;  // the child's, after the program's name
};

// Starts the child of a job; nullptr, with the reason, when it cannot.
using ChildStarter =
    std::function<std::unique_ptr<ChildProcess>(const BatchJob& job, std::string& error)>;

// The batch's exit code: 0 only when every child succeeded. The children are
// this program, started again.
// With reports set, the children's standard output (each ran with --json) is
// kept, not shown, and reports is told each job's JSON object: the child's, or
// where it printed none that holds, one the batch makes of its port and exit code.
int RunBatchJobs(const std::vector<BatchJob>& jobs, std::FILE* out, std::FILE* err,
                 std::vector<std::string>* reports = nullptr);
int RunBatchJobs(const std::vector<BatchJob>& jobs, const ChildStarter& start, std::FILE* out,
                 std::FILE* err, std::vector<std::string>* reports = nullptr);

}  // namespace skylift::cli

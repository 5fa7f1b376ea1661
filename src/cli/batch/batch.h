#pragma once
// A batch: several loggers updated (or their logs saved) at once, each by a
// child `skylift update` (or `skylift save-log`) of its own, with one line per
// logger while they run, a table at the end and one exit code.

#include <cstdio>
#include <string>
#include <vector>

#include "cli/save_log_command.h"
#include "cli/update_command.h"

namespace skylift::cli {

// ports: those named (two or more); all: every port the logger's driver names,
// or where it names none, every port whose logger answers the probe.
int RunUpdateBatch(const UpdateOptions& options, const std::vector<std::string>& ports, bool all,
                   std::FILE* out, std::FILE* err);

// options.file is the folder the logs go into, each named after its logger's address.
int RunSaveLogBatch(const SaveLogOptions& options, const std::vector<std::string>& ports, bool all,
                    std::FILE* out, std::FILE* err);

}  // namespace skylift::cli

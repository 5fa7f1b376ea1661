#pragma once
// The command line's -v: every trace line on stderr with the seconds since start.

#include <cstdio>

namespace skylift::cli {

void InstallTraceOutput(std::FILE* err);

}  // namespace skylift::cli

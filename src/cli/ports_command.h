#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace skylift::cli {

// `skylift ports`: the enumerated ports as a table, the automatic choice marked;
// where no driver names the logger's port, how each candidate port answered.
int RunPorts(const std::vector<std::string>& portMaps, std::FILE* out, std::FILE* err);

}  // namespace skylift::cli

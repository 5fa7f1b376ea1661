#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace skylift::cli {

// `skylift ports`: the enumerated ports as a table, the automatic choice marked;
// where no driver names the logger's port, how each candidate port answered.
// With json, out carries one JSON object per port instead.
int RunPorts(const std::vector<std::string>& portMaps, std::FILE* out, std::FILE* err,
             bool json = false);

}  // namespace skylift::cli

#pragma once

#include <cstdio>
#include <string>

namespace skylift::cli {

// `skylift check IMAGE`: the trailer verdict, body size and CRC-32. Writes and
// deletes nothing. Returns the exit code (0 only for a good image).
// With json, what it shows goes to err and out carries one JSON object.
int RunCheck(const std::string& imagePath, std::FILE* out, std::FILE* err, bool json = false);

}  // namespace skylift::cli

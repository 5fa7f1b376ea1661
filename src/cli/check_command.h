#pragma once

#include <cstdio>
#include <string>

namespace skylift::cli {

// `skylift check IMAGE`: the trailer verdict, body size and CRC-32. Writes and
// deletes nothing. Returns the exit code (0 only for a good image).
int RunCheck(const std::string& imagePath, std::FILE* out, std::FILE* err);

}  // namespace skylift::cli

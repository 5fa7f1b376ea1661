#pragma once
// Whether the image can be opened at all, asked before anything else: a
// mistyped name must not end as "no logger found" or as a refused image.

#include <cstdio>
#include <optional>
#include <string>

namespace skylift::cli {

// The system's reason the file cannot be opened and read ("No such file or
// directory", "Is a directory"), or that it is no plain file; nothing when it
// can. What it holds is for the image check to judge.
std::optional<std::string> ImageOpenFailure(const std::string& path);

// True when the image can be opened; otherwise "cannot open SHOWN: reason" is
// written to err.
bool ImageOpens(const std::string& shown, const std::string& path, std::FILE* err);

}  // namespace skylift::cli

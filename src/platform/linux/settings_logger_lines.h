#pragma once
// A logger memory text as one readable line per remembered logger, for the
// settings file:
//
//   5F:4E:3D:2C:1B:0A serial=FT1 release=R1 seen=2026-12-19T16:05:00Z

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tool/logger_memory.h"

namespace skylift {

// The lines of a memory text, oldest logger first; nothing when the text is no
// memory, holds no logger, or would not be read back from its lines exactly.
std::optional<std::vector<std::string>> LoggerLinesOf(std::string_view memoryText);

// One line's logger; nothing for a line of any other form.
std::optional<LoggerEntry> ParseLoggerLine(std::string_view line);

}  // namespace skylift

#pragma once
// The string table as the program's own data, for the faces that have no
// resource section to load it from.

#include <string>
#include <string_view>

namespace skylift {

// The text of string-table entry id, or an empty text when there is none.
std::string_view StringTableText(int id);

// A loaded text with each "%1" replaced by argument. The argument is never read
// as a pattern itself, so a reason or a path holding "%1" stays as it is.
std::string FormatText(std::string_view text, std::string_view argument);

}  // namespace skylift

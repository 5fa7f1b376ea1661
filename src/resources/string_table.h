#pragma once
// The string table as the program's own data, for the faces that have no
// resource section to load it from.

#include <string_view>

namespace skylift {

// The text of string-table entry id, or an empty text when there is none.
std::string_view StringTableText(int id);

}  // namespace skylift

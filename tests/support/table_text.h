#pragma once

#include <string>

#include "resources/string_table.h"

namespace skylift::test {

// A text of the string table, to compare what was shown with.
inline std::string TableText(int id) { return std::string(StringTableText(id)); }

}  // namespace skylift::test

#pragma once
// The string table as the program's own data, for the faces that have no
// resource section to load it from.

#include <initializer_list>
#include <string>
#include <string_view>

namespace skylift {

// The text of string-table entry id, or an empty text when there is none.
std::string_view StringTableText(int id);

// A loaded text with each "%1" replaced by the first argument, "%2" by the
// second and so on. Arguments are never read as patterns themselves, so a reason
// or a path holding "%1" stays as it is.
std::string FormatText(std::string_view text, std::initializer_list<std::string_view> arguments);
inline std::string FormatText(std::string_view text, std::string_view argument) {
    return FormatText(text, {argument});
}

}  // namespace skylift

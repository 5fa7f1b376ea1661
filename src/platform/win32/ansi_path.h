#pragma once
// A path as the program's 8-bit calls (and the flash library's) can open it.

#include <string>

namespace skylift {

// The long name where the system's code page holds every character of it and it
// is shorter than limit; else the system's short name where that one is; else
// the long name as the code page renders it ('?' for what it lacks).
std::string AnsiPath(const std::wstring& path, std::size_t limit);

// A text of the system's code page, widened.
std::wstring WidePath(const std::string& text);

}  // namespace skylift

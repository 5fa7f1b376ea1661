/*
 * Substring test for checks on text; an empty part always matches.
 */
#pragma once

#include <string>

namespace skylift::test {

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace skylift::test

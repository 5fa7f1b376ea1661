#pragma once
// The POSIX rule behind WholeDevicePath, with the working folder given.

#include <string>

namespace skylift {

// port made whole against folder (a whole path) where it is a relative path
// (holds a '/' but does not start with one). The folders on the way are
// followed as the system follows them (links, then ".."); the device's own name
// is kept, so a link to a terminal stays named as the owner named it. Otherwise
// (or without a whole folder) as it is.
std::string WholeDevicePathIn(const std::string& port, const std::string& folder);

}  // namespace skylift

#pragma once
// Why a port could not be opened, in words that say what to do about it.

#include <string>

namespace skylift {

// The udev rule that the Linux package installs for the logger's port.
inline constexpr char kLoggerUdevRule[] = "/usr/lib/udev/rules.d/60-skylift.rules";

struct PortOpenFailure {
    int error = 0;       // the errno of the failed open
    std::string path;    // the device, or the name that resolved to none
    std::string group;   // permission refused: the device's group, when known
    std::string holder;  // busy: who holds the device ("minicom (pid 812)"), when known
};

// One or two sentences, starting with "cannot open <path>: ". Names and paths
// come from the system and the user; control characters in them are shown as '?'.
std::string DescribePortOpenFailure(const PortOpenFailure& failure);

}  // namespace skylift

#pragma once
// What Linux can tell about a serial device that would not open: who holds it,
// and whose group it belongs to. Best effort: /proc shows another user's open
// files to root only.

#include <string>

namespace skylift {

// The other processes that have the device open, as "name (pid N)" joined by
// ", ", or the process named by its UUCP lock file; empty when none is seen.
std::string DescribeDeviceHolders(const std::string& devicePath);

// The name of the device's group; empty when unknown.
std::string DeviceGroupName(const std::string& devicePath);

// The failed open of devicePath with errno error, in words that say what to do.
std::string DescribeDeviceOpenFailure(int error, const std::string& devicePath);

}  // namespace skylift

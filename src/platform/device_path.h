#pragma once
// The device a port name that is no COMn names, as every command, every step
// and every child of a batch opens it. One implementation in each platform
// folder.

#include <string>

namespace skylift {

// POSIX: a relative device path ("./logger", a simulator's link in the working
// folder) made whole against the working folder, so that the port table, the
// port's lock and a later run all meet one device by one name; whole paths and
// names without a '/' as they are. Windows names its own ports: as given.
std::string WholeDevicePath(const std::string& port);

}  // namespace skylift

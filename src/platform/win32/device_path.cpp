#include "platform/device_path.h"

namespace skylift {

// --port names a COM port here; nothing is made of a path.
std::string WholeDevicePath(const std::string& port) { return port; }

}  // namespace skylift

// The factories of platform_factories.h for the pieces whose parts provide only
// their class.

#include "app/platform_factories.h"
#include "platform/win32/win32_port_platform.h"

namespace skylift {

std::unique_ptr<PortPlatform> CreateWin32PortPlatform() {
    return std::make_unique<Win32PortPlatform>();
}

}  // namespace skylift

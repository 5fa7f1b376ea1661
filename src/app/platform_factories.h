#pragma once
// The Win32 platform pieces that the program binds into its dialog. Each part
// provides its own factory; the application only wires them together.

#include <memory>
#include <string>

#include "device/serial_port_api.h"
#include "flash/flash_library.h"
#include "ports/port_platform.h"
#include "tool/registry_api.h"

namespace skylift {

// The serial driver (CreateFileA & co.).
std::unique_ptr<SerialPortApi> CreateWin32SerialPortApi();
// The registry of the current user (RegOpenKeyA & co.).
std::unique_ptr<RegistryApi> CreateWin32RegistryApi();
// Version, SetupAPI and registry enumeration of the machine's ports.
std::unique_ptr<PortPlatform> CreateWin32PortPlatform();
// The flash library: the vendor's brom.dll where it lies beside the program,
// otherwise the program's own engine. programPath is the program's own file.
std::unique_ptr<FlashLibrary> CreateFlashLibrary(const std::string& programPath);

}  // namespace skylift

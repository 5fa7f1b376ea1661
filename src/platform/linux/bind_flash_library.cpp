#include "flash/bind_flash_library.h"

#include "device/port_table.h"
#include "engine/open_flash_engine.h"
#include "platform/linux/linux_serial_line.h"

namespace skylift {

std::unique_ptr<FlashLibrary> BindFlashLibrary(const std::string&, Clock& clock,
                                               const PortTable& ports, std::string* note) {
    if (note) *note = "open flash engine";
    return std::make_unique<OpenFlashEngine>(
        [&ports] { return std::make_unique<LinuxSerialLine>(ports); }, clock);
}

}  // namespace skylift

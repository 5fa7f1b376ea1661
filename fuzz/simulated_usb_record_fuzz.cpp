// A simulated logger's USB record, as any program could have left it in the
// records folder, and the serial number in a Windows device interface path.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/simulated_usb.h"
#include "ports/serial_ports.h"
#include "tool/logger_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto usb = skylift::ParseSimulatedUsb(text)) {
        if (usb->serial.empty() ||
            !skylift::IsKeepableText(usb->serial, skylift::kMaxPortSerialLength))
            std::abort();
        if (!usb->location.empty() && usb->location.compare(0, 4, "bus ") != 0) std::abort();
        if (skylift::ParseSimulatedUsbRecord(text) != usb->serial) std::abort();
    }
    const std::string fromPath = skylift::UsbSerialNumberInDevicePath(text);
    if (!skylift::IsKeepableText(fromPath, skylift::kMaxPortSerialLength) ||
        fromPath.find('&') != std::string::npos || fromPath.find('#') != std::string::npos)
        std::abort();
    if (!fromPath.empty() && text.find(fromPath) == std::string_view::npos) std::abort();
    return 0;
}

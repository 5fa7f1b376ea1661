// A --port as given on the command line, through the rule that makes a
// relative device path whole and the port table that resolves it.
// Input: the port name.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device/port_table.h"
#include "platform/linux/whole_device_path.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string port(reinterpret_cast<const char*>(data), size);
    const std::string folder = "/no-such-folder/owner";
    const std::string whole = skylift::WholeDevicePathIn(port, folder);
    const bool relative =
        !port.empty() && port.front() != '/' && port.find('/') != std::string::npos;
    if (!relative) {
        Check(whole == port);
    } else {
        // The folder itself ("./") or below it, its "." and empty steps left
        // out, nothing else changed.
        Check(whole == folder || whole.compare(0, folder.size() + 1, folder + "/") == 0);
        Check(whole.find("//") == std::string::npos);
        Check(whole.find("/./") == std::string::npos);
        Check(whole.size() <= folder.size() + 1 + port.size());
    }
    skylift::PortTable table;
    table.Set(3, "/dev/ttyUSB0");
    if (const auto path = table.Resolve(port)) Check(!path->empty() && path->front() == '/');
    return 0;
}

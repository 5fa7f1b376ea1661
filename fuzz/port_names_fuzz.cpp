// Names that drivers, the registry and USB devices report, through the clean-up,
// the logger port search, the port name and number readers and the port report.
// Input: the fields of port entries, separated by '\n' (path, port name, friendly
// name, description), entries by "\n\n".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ports/logger_port.h"
#include "ports/port_report.h"
#include "ports/serial_ports.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string_view NextField(std::string_view& text, std::string_view separator) {
    const std::size_t cut = text.find(separator);
    const std::string_view field = text.substr(0, cut);
    text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + separator.size());
    return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    skylift::SerialPortList list;
    while (!input.empty() && list.size() < 64) {
        std::string_view entry = NextField(input, "\n\n");
        skylift::SerialPortInfo port;
        port.strDevicePath = NextField(entry, "\n");
        port.strPortName = NextField(entry, "\n");
        port.strFriendlyName = NextField(entry, "\n");
        port.strDescription = NextField(entry, "\n");
        port.bUsb = entry.empty() ? 0 : 1;

        const bool hadDescription = !port.strDescription.empty();
        skylift::CleanUpPortNames(port);
        Check(!port.strFriendlyName.empty() || port.strPortName.empty());
        if (!hadDescription) {
            Check(port.strFriendlyName.compare(0, port.strDescription.size(),
                                               port.strDescription) == 0);
        }

        const std::string name = skylift::PortNameInFriendlyName(port.strFriendlyName);
        Check(port.strFriendlyName.find(name) != std::string::npos);
        const int number = skylift::PortNumberInFoundName(name);
        Check(number >= -1000000 && number <= 1000000);
        list.push_back(port);
    }

    const auto chosen = skylift::FindLoggerPortEntry(list);
    if (chosen) Check(*chosen < list.size());
    // Every entry a batch takes, in order; the first of them is the one chosen.
    const std::vector<std::size_t> all = skylift::FindLoggerPortEntries(list);
    Check(all.empty() == !chosen);
    for (std::size_t i = 0; i < all.size(); ++i)
        Check(all[i] < list.size() && (i == 0 ? all[i] == *chosen : all[i] > all[i - 1]));
    const std::string report = skylift::FormatPortReport(list);
    for (char c : report) {
        const auto byte = static_cast<unsigned char>(c);
        Check(c == '\n' || (byte >= 0x20 && byte != 0x7F));
    }
    return 0;
}

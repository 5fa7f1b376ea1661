#include "ports/logger_port.h"

#include <algorithm>

#include "device/port_table.h"
#include "tool/decimal.h"

namespace skylift {

namespace {

// What the dialog puts in front of a port name above COM9; Windows reads '/' as '\\'.
constexpr char kDevicePrefix[] = "//.//";

}  // namespace

std::optional<std::size_t> FindLoggerPortEntry(const SerialPortList& list) {
    // Search texts tried in turn; both are the driver's text today.
    const char* const searchTexts[] = {kLoggerDriverText, kLoggerDriverText};
    for (const char* searchText : searchTexts) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].strFriendlyName.find(searchText) != std::string::npos) return i;
        }
    }
    return std::nullopt;
}

std::vector<std::size_t> FindLoggerPortEntries(const SerialPortList& list) {
    std::vector<std::size_t> entries;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].strFriendlyName.find(kLoggerDriverText) != std::string::npos)
            entries.push_back(i);
    return entries;
}

std::string PortNameInFriendlyName(std::string_view friendlyName) {
    const std::size_t open = friendlyName.find('(');
    const std::size_t close = friendlyName.find(')');
    const std::size_t start = open == std::string_view::npos ? 0 : open + 1;
    if (close == std::string_view::npos || close < start) return std::string();
    return std::string(friendlyName.substr(start, close - start));
}

int PortNumberInFoundName(std::string_view portName) {
    const std::size_t com = portName.find("COM");
    if (com == std::string_view::npos) return 0;
    return ParseLeadingDecimal(portName.substr(com + 3));
}

namespace {

std::optional<int> NumberOf(const SerialPortInfo& port) {
    const std::string name =
        !port.strPortName.empty() ? port.strPortName : PortNameInFriendlyName(port.strFriendlyName);
    return PortTable::NumberInName(name);
}

// The one entry of the port COMn; null when there is none or more than one.
const SerialPortInfo* PortEntry(const SerialPortList& list, int portNumber) {
    const SerialPortInfo* found = nullptr;
    for (const SerialPortInfo& port : list) {
        if (NumberOf(port) != portNumber) continue;
        if (found != nullptr) return nullptr;  // two ports of one name: not this one for sure
        found = &port;
    }
    return found;
}

}  // namespace

std::string PortSerialNumber(const SerialPortList& list, int portNumber) {
    const SerialPortInfo* port = PortEntry(list, portNumber);
    return port != nullptr ? port->strSerialNumber : std::string();
}

std::string PortUsbLocation(const SerialPortList& list, int portNumber) {
    const SerialPortInfo* port = PortEntry(list, portNumber);
    return port != nullptr ? port->strUsbLocation : std::string();
}

std::size_t OtherPortsWithSerial(const SerialPortList& list, int portNumber,
                                 const std::string& serial) {
    if (serial.empty()) return 0;
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [&](const SerialPortInfo& port) {
            return port.strSerialNumber == serial && NumberOf(port) != portNumber;
        }));
}

std::string PortOpenName(const std::string& portName, int number) {
    return number > 9 ? kDevicePrefix + portName : portName;
}

std::string_view PortNameInOpenName(std::string_view openName) {
    for (std::string_view prefix :
         {std::string_view(kDevicePrefix), std::string_view("\\\\.\\"), std::string_view("//./")}) {
        if (openName.substr(0, prefix.size()) == prefix) return openName.substr(prefix.size());
    }
    return openName;
}

}  // namespace skylift

#include "ports/port_report.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "ports/logger_port.h"

namespace skylift {

namespace {

// Names come from drivers and devices; they must not steer the terminal.
std::string Printable(const std::string& text) {
    std::string shown = text;
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    return shown;
}

using Row = std::array<std::string, 5>;  // mark, port, path, name, USB

void AppendRow(std::string& out, const Row& row, const std::array<std::size_t, 5>& widths) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
        line += row[column];
        if (column + 1 < row.size()) line.append(widths[column] - row[column].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
}

}  // namespace

std::string FormatPortReport(const SerialPortList& list) {
    if (list.empty()) return "No serial ports found.\n";

    const std::optional<std::size_t> chosen = FindLoggerPortEntry(list);
    std::vector<Row> rows;
    rows.push_back({"", "PORT", "DEVICE PATH", "FRIENDLY NAME", "USB"});
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SerialPortInfo& port = list[i];
        rows.push_back({chosen == i ? "*" : "",
                        port.strPortName.empty() ? "-" : Printable(port.strPortName),
                        Printable(port.strDevicePath), Printable(port.strFriendlyName),
                        port.bUsb ? "yes" : "no"});
    }
    std::array<std::size_t, 5> widths = {};
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }

    std::string out;
    for (const Row& row : rows) AppendRow(out, row, widths);
    if (chosen) {
        const std::string name = PortNameInFriendlyName(list[*chosen].strFriendlyName);
        out +=
            "* chosen automatically: " + (name.empty() ? "(no port name)" : Printable(name)) + "\n";
    } else {
        out += "No port carries the driver text \"" + std::string(kLoggerDriverText) +
               "\"; no logger port is chosen.\n";
    }
    return out;
}

}  // namespace skylift

#include "ports/port_report.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "ports/logger_port.h"
#include "ports/printable_text.h"

namespace skylift {

namespace {

using Row = std::vector<std::string>;  // mark, port, path, name, USB[, answered]

void AppendRow(std::string& out, const Row& row, const std::vector<std::size_t>& widths) {
    std::string line;
    for (std::size_t column = 0; column < row.size(); ++column) {
        line += row[column];
        if (column + 1 < row.size()) line.append(widths[column] - row[column].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
}

const ProbeResult* ResultFor(const std::vector<ProbeResult>* probe, const std::string& path) {
    if (probe == nullptr) return nullptr;
    for (const ProbeResult& result : *probe)
        if (result.port.devicePath == path) return &result;
    return nullptr;
}

std::string AnsweredColumn(const ProbeResult* result) {
    if (result == nullptr) return "-";
    switch (result->verdict) {
        case ProbeVerdict::Answered:
            return "yes";
        case ProbeVerdict::Silent:
            return "no";
        case ProbeVerdict::SpeedRefused:
            return "speed refused";
        case ProbeVerdict::NotOpened:
            break;
    }
    return "cannot open";
}

std::string PortLabel(const ProbeCandidate& port) {
    return PrintableText(port.portName.empty() ? port.devicePath : port.portName);
}

// Whether the port is on USB, and its bridge's serial number where there is one.
std::string UsbColumn(const SerialPortInfo& port) {
    const std::string usb = port.bUsb ? "yes" : "no";
    return port.strSerialNumber.empty() ? usb
                                        : usb + ", serial " + PrintableText(port.strSerialNumber);
}

// What the probe decided, when the driver text decided nothing.
std::string ProbeConclusion(const std::vector<ProbeResult>& probe) {
    const std::vector<ProbeResult> answering = AnsweringPorts(probe);
    if (answering.size() > 1) {
        std::string names;
        for (const ProbeResult& result : answering)
            names += (names.empty() ? "" : ", ") + PortLabel(result.port);
        return "Several ports answered the test packet (" + names +
               "); name the logger's with --port.\n";
    }
    // Only Linux probes, and there the driver's text names nothing: say what was asked.
    if (probe.empty()) {
        return "No USB serial device (/dev/ttyUSB*, /dev/ttyACM*) and no port table entry\n"
               "to ask; no logger port is chosen.\n";
    }
    return "None of the USB serial devices (/dev/ttyUSB*, /dev/ttyACM*) and port table\n"
           "entries answered the test packet; no logger port is chosen.\n";
}

// The port the report marks: the driver text's, else the one that answered.
struct ChosenPort {
    std::optional<std::size_t> index;
    bool byAnswer = false;
};

ChosenPort ChoosePort(const SerialPortList& list, const std::vector<ProbeResult>* probe) {
    ChosenPort chosen{FindLoggerPortEntry(list)};
    if (!chosen.index && probe != nullptr) {
        const std::vector<ProbeResult> answering = AnsweringPorts(*probe);
        for (std::size_t i = 0; answering.size() == 1 && i < list.size(); ++i) {
            if (list[i].strDevicePath == answering[0].port.devicePath) {
                chosen.index = i;
                chosen.byAnswer = true;
            }
        }
    }
    return chosen;
}

// One line a port, the columns lined up.
std::string PortTableText(const SerialPortList& list, const std::vector<ProbeResult>* probe,
                          std::optional<std::size_t> chosen) {
    std::vector<Row> rows;
    rows.push_back({"", "PORT", "DEVICE PATH", "FRIENDLY NAME", "USB"});
    if (probe != nullptr) rows.back().push_back("ANSWERED");
    for (std::size_t i = 0; i < list.size(); ++i) {
        const SerialPortInfo& port = list[i];
        rows.push_back({chosen == i ? "*" : "",
                        port.strPortName.empty() ? "-" : PrintableText(port.strPortName),
                        PrintableText(port.strDevicePath), PrintableText(port.strFriendlyName),
                        UsbColumn(port)});
        if (probe != nullptr)
            rows.back().push_back(AnsweredColumn(ResultFor(probe, port.strDevicePath)));
    }
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }

    std::string out;
    for (const Row& row : rows) AppendRow(out, row, widths);
    return out;
}

// Why the probe left a port out: a refused speed or a port that would not open.
std::string ProbeNotes(const std::vector<ProbeResult>& probe) {
    std::string out;
    for (const ProbeResult& result : probe) {
        if (result.verdict == ProbeVerdict::SpeedRefused) {
            out += PortLabel(result.port) + ": " + DescribeProbeVerdict(result.verdict) +
                   ", so the test packet was not sent\n";
        }
        if (result.verdict != ProbeVerdict::NotOpened) continue;
        out += PortLabel(result.port) + ": " +
               (result.openFailure.empty() ? "cannot open " + PrintableText(result.port.devicePath)
                                           : PrintableText(result.openFailure)) +
               "\n";
    }
    return out;
}

}  // namespace

std::string FormatPortReport(const SerialPortList& list, const std::vector<ProbeResult>* probe) {
    if (list.empty()) return "No serial ports found.\n";

    const ChosenPort chosen = ChoosePort(list, probe);
    std::string out = PortTableText(list, probe, chosen.index);
    if (chosen.index) {
        const std::string name = chosen.byAnswer
                                     ? list[*chosen.index].strPortName
                                     : PortNameInFriendlyName(list[*chosen.index].strFriendlyName);
        out += "* chosen automatically: " + (name.empty() ? "(no port name)" : PrintableText(name));
        out += chosen.byAnswer ? ", the one port that answered the test packet\n" : "\n";
    } else if (probe != nullptr) {
        out += ProbeConclusion(*probe);
    } else {
        out += "No port carries the driver text \"" + std::string(kLoggerDriverText) +
               "\"; no logger port is chosen.\n";
    }
    if (probe != nullptr) out += ProbeNotes(*probe);
    return out;
}

}  // namespace skylift

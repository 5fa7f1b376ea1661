#include "cli/logger_search.h"

#include <set>

#include "framework/trace.h"
#include "ports/logger_port.h"
#include "ports/port_report.h"
#include "ports/serial_ports.h"

namespace skylift::cli {

std::optional<std::vector<ProbeResult>> ProbeMachinePorts(PlatformSet& platforms, Clock& clock) {
    LinuxPortListing* listing = platforms.Ports().Linux();
    if (listing == nullptr) return std::nullopt;
    const auto devices = listing->ListSerialDevices();
    if (!devices) return std::nullopt;
    const std::vector<ProbeCandidate> candidates = ProbeCandidatesOf(*devices);
    for (const ProbeCandidate& candidate : candidates)
        Trace("probe: asking " + candidate.portName + " (" + candidate.devicePath + ")");
    std::vector<ProbeResult> results = ProbeForLogger(platforms.Serial(), clock, candidates,
                                                      [&] { return platforms.LastOpenFailure(); });
    for (const ProbeResult& result : results) {
        Trace("probe: " + result.port.portName + " " + DescribeProbeVerdict(result.verdict));
    }
    return results;
}

std::optional<std::vector<std::string>> LoggerPortsByDriver(PortPlatform& ports, std::FILE* err) {
    SerialPortList list;
    try {
        EnumerateSerialPorts(ports, list, false);
    } catch (const std::string& failure) {
        std::fprintf(err, "skylift: the ports cannot be listed: %s\n", failure.c_str());
        return std::nullopt;
    }
    std::vector<std::string> names;
    std::set<int> seen;
    for (const std::size_t entry : FindLoggerPortEntries(list)) {
        // Read as the dialog reads the one it selects.
        const std::string name = PortNameInFriendlyName(list[entry].strFriendlyName);
        const int number = PortNumberInFoundName(name);
        if (number < 1) {
            std::fprintf(err, "skylift: the driver's port \"%s\" has no port number; left out\n",
                         name.c_str());
            continue;
        }
        if (seen.insert(number).second) names.push_back("COM" + std::to_string(number));
    }
    return names;
}

std::optional<std::string> FindLoggerByAnswer(PlatformSet& platforms, Clock& clock,
                                              std::FILE* err) {
    const std::optional<std::vector<ProbeResult>> probe = ProbeMachinePorts(platforms, clock);
    if (probe) {
        const std::vector<ProbeResult> answering = AnsweringPorts(*probe);
        if (answering.size() == 1) return answering.front().port.devicePath;
        if (answering.size() > 1) {
            std::fprintf(err, "skylift: several ports answered as the logger:");
            for (const ProbeResult& result : answering) {
                std::fprintf(err, " %s (%s)", result.port.portName.c_str(),
                             result.port.devicePath.c_str());
            }
            std::fprintf(err, "; name the logger's with --port.\n");
            return std::nullopt;
        }
    }
    std::fprintf(err, "skylift: no logger found on any port; name it with --port.\n");
    SerialPortList list;
    try {
        EnumerateSerialPorts(platforms.Ports(), list, false);
        std::fprintf(err, "%s", FormatPortReport(list, probe ? &*probe : nullptr).c_str());
    } catch (const std::string& failure) {
        std::fprintf(err, "skylift: the ports cannot be listed: %s\n", failure.c_str());
    }
    if (platforms.Ports().Linux() != nullptr) std::fprintf(err, "%s", kNoLoggerAdvice);
    return std::nullopt;
}

}  // namespace skylift::cli

// `skylift ports`: the enumerated ports as a table, the automatic choice marked;
// where no driver names the logger's port, how each candidate port answered.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "cli/json_reports.h"
#include "cli/logger_search.h"
#include "cli/platform_setup.h"
#include "ports/logger_port.h"
#include "ports/port_report.h"
#include "ports/serial_ports.h"

namespace skylift::cli {

namespace {

// With json, out carries one JSON object per port instead of the table.
int RunPorts(const std::vector<std::string>& portMaps, std::FILE* out, std::FILE* err, bool json) {
    SystemClock clock;
    PlatformOptions options;
    options.engineClock = &clock;
    options.portOverrides = portMaps;
    std::unique_ptr<PlatformSet> platforms = SetUpPlatforms(options, err);
    if (!platforms) return kExitUsage;
    SerialPortList list;
    try {
        EnumerateSerialPorts(platforms->Ports(), list, false);
    } catch (const std::string& failure) {
        std::fprintf(err, "skylift: the ports cannot be listed: %s\n", failure.c_str());
        return kExitUnavailable;
    }
    // Where no driver names the logger's port, the ports that may be asked are.
    std::optional<std::vector<ProbeResult>> probe;
    if (!FindLoggerPortEntry(list)) probe = ProbeMachinePorts(*platforms, clock);
    const std::vector<ProbeResult>* answers = probe ? &*probe : nullptr;
    // The table still tells a person what was found, beside the objects.
    std::fprintf(json ? err : out, "%s", FormatPortReport(list, answers).c_str());
    if (json)
        for (const JsonObject& port : PortsJson(list, answers)) PrintJson(port, out);
    return kExitSuccess;
}

}  // namespace

Subcommand AddPortsCommand(CLI::App& app) {
    struct Parsed {
        std::vector<std::string> portMaps;
        bool json = false;
    };
    const auto parsed = std::make_shared<Parsed>();
    CLI::App* command = app.add_subcommand("ports", "List the serial ports, marking the logger's");
    command->add_option("--map", parsed->portMaps, "Port table entry COMn=/dev/path (repeatable)")
        ->type_name("ENTRY");
    command->add_flag("--json", parsed->json, "One JSON object per port on stdout");
    return {command, [parsed] { return RunPorts(parsed->portMaps, stdout, stderr, parsed->json); }};
}

}  // namespace skylift::cli

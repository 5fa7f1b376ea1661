#pragma once
// The option groups that update and save-log both declare: where the logger
// is (with what a batch gives its children), how the track log is read, and
// what is shown. Each command keeps its own texts for them.

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/batch/child.h"

namespace skylift::cli {

inline constexpr char kJsonHelp[] =
    "The report as one JSON object on stdout, everything else on stderr";

// --port (named more than once: a batch), --all and --map; and the options a
// batch starts its children with, which the help does not show.
struct PortChoice {
    std::vector<std::string> ports;
    bool all = false;
    int statusFd = -1;
    bool logNameFromAddress = false;
    std::string logNameClaims;
    int stopEvent = -1;  // Windows only

    bool IsBatch() const { return ports.size() > 1 || all; }
};

struct PortOptionTexts {
    const char* port;
    const char* all;
    const char* map;
};

void AddPortOptions(CLI::App& command, PortChoice& choice, std::vector<std::string>& portMaps,
                    const PortOptionTexts& texts);

// --force, --log-speed and --incremental; the last needs needed when it is set.
struct LogOptionTexts {
    const char* force;
    const char* logSpeed;
    const char* incremental;
};

void AddLogOptions(CLI::App& command, bool& force, std::uint32_t& logSpeed, bool& incremental,
                   const LogOptionTexts& texts, CLI::Option* needed = nullptr);

// -q, --quiet, -v, --verbose and --json.
void AddShowOptions(CLI::App& command, bool& quiet, bool& verbose, bool& json);

// The child's side of a batch's stop (Windows: --stop-event); false, with the
// reason on err, when it names nothing a batch could have given.
bool WatchStopOfBatch(const PortChoice& choice, std::FILE* err);

// One logger's run: the port named, and what a batch gave its child. False,
// with the reason on err, when --status-fd names nothing a batch could have given.
template <class Options>
bool ForOneLogger(const PortChoice& choice, Options& options, std::FILE* err) {
    if (!choice.ports.empty()) options.port = choice.ports.front();
    options.logNameFromAddress = choice.logNameFromAddress;
    options.logNameClaims = choice.logNameClaims;
    return OpenStatusChannel(choice.statusFd, options.status, err);
}

}  // namespace skylift::cli

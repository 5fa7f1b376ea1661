#pragma once
// What --json prints: one object per logger (per port for `ports`), its member
// names fixed as the manual page lists them, built from the commands' reports,
// never from the texts they show.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/json_writer.h"
#include "dialog/update_report.h"
#include "ports/logger_probe.h"
#include "ports/serial_ports.h"

namespace skylift::cli {

// The stable names of what became of an address.
const char* AddressRestoreName(AddressRestore restore);
const char* AddressReadBackName(AddressReadBack readBack);

// The object of one update, ended with exitCode; releaseBefore: what the
// logger told before the flash, when it was asked and answered.
JsonObject UpdateJson(const UpdateReport& report, int exitCode,
                      const std::optional<std::string>& releaseBefore = std::nullopt);

// The objects of the listed ports, the automatic choice marked.
std::vector<JsonObject> PortsJson(const SerialPortList& list,
                                  const std::vector<ProbeResult>* probe);

// Seconds since 1970, now.
std::int64_t UnixTimeNow();

// Writes the object on a line of its own and flushes.
void PrintJson(const JsonObject& object, std::FILE* out);

}  // namespace skylift::cli

#pragma once
// The logger's ports as the driver names them, and where none does (Linux) as
// they answer: the USB serial ports and the user's port table entries are asked
// with the firmware's test packet.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "framework/clock.h"
#include "platform/platform_set.h"
#include "ports/logger_probe.h"

namespace skylift::cli {

// What to try when no port answered as the logger (Linux).
inline constexpr char kNoLoggerAdvice[] =
    "skylift: plug the logger in and switch it on (it shows as /dev/ttyUSB*), try another\n"
    "  USB cable (some carry power only), then see what skylift ports lists.\n";

// The probe over this machine's candidate ports; nothing where the system
// names its ports itself (Windows: the driver text decides there).
std::optional<std::vector<ProbeResult>> ProbeMachinePorts(PlatformSet& platforms, Clock& clock);

// The COMn of every port whose friendly name carries the logger driver's text,
// each once, in the listing's order, its number read as the dialog reads the
// one port it selects; one without a number is left out, and named on err.
// Nothing, with the reason on err, when the ports cannot be listed.
std::optional<std::vector<std::string>> LoggerPortsByDriver(PortPlatform& ports, std::FILE* err);

// The device path of the one port that answered. Nothing otherwise, with the
// reason on err: several answered (they are named), or none did (the machine's
// ports are listed, with why any could not be opened).
std::optional<std::string> FindLoggerByAnswer(PlatformSet& platforms, Clock& clock, std::FILE* err);

}  // namespace skylift::cli

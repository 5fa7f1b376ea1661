#include "cli/log_name_from_address.h"

#include <filesystem>
#include <memory>

#include "cli/address_report.h"
#include "cli/platform_setup.h"
#include "cli/port_hold.h"
#include "cli/port_selection.h"
#include "dialog/skylift_dlg.h"
#include "framework/clock.h"
#include "framework/headless_framework.h"
#include "platform/platform_set.h"

namespace skylift::cli {

std::string LogFileNameFor(const std::string& addressText) {
    std::string digits;
    for (const char c : addressText)
        if (c != ':') digits += c;
    return "logger-" + digits + ".bin";
}

std::optional<std::string> LogPathByAddress(const std::string& folder, const std::string& port,
                                            const std::vector<std::string>& portMaps,
                                            std::string& addressText, std::FILE* err) {
    SystemClock clock;
    std::unique_ptr<PlatformSet> platforms = SetUpPlatforms(clock, portMaps, {}, err);
    if (!platforms) return std::nullopt;
    const std::optional<int> number = RequestedPort(port, platforms->Table(), err);
    if (!number || *number == 0) return std::nullopt;
    const std::unique_ptr<PortLock> portLock =
        HoldLoggerPort("COM" + std::to_string(*number), platforms->Table(), err);
    if (!portLock) return std::nullopt;

    HeadlessFramework ui(CurrentProgramPath());
    CSkyliftDlg dlg(DialogPlatform{ui, clock, platforms->Serial(), platforms->Registry(),
                                   platforms->Flash(), platforms->Ports()});
    SelectPort(dlg, ui, *number);
    if (!dlg.OpenPort()) {
        std::fprintf(err, "skylift: %s cannot be opened\n", port.c_str());
        return std::nullopt;
    }
    const bool answered = dlg.QueryLoggerAddress();
    dlg.ClosePort();
    dlg.m_hPort = 0;
    if (!answered || IsUnknownAddress(dlg.m_btAddress)) {
        std::fprintf(err,
                     "skylift: the logger on %s did not tell its Bluetooth address, so its log "
                     "has no name in the folder; save it with skylift save-log FILE --port %s\n",
                     port.c_str(), port.c_str());
        return std::nullopt;
    }
    addressText = AddressText(dlg.m_btAddress);
    return (std::filesystem::path(folder) / LogFileNameFor(addressText)).string();
}

}  // namespace skylift::cli

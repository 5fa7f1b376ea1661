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

std::string LogFileNameFor(const std::string& addressText, int attempt) {
    std::string digits;
    for (const char c : addressText)
        if (c != ':') digits += c;
    // Appended piece by piece: MinGW's GCC 12 warns (-Wrestrict) on "-" + std::string.
    std::string name = "logger-" + digits;
    if (attempt > 1) {
        name += '-';
        name += std::to_string(attempt);
    }
    return name + ".bin";
}

std::optional<std::string> ClaimLogFileName(const std::string& claims,
                                            const std::string& addressText, int& attempt) {
    // Making a folder is one step that only one of the children can win.
    constexpr int kMostLoggersOfOneAddress = 1000;
    for (attempt = 1; attempt <= kMostLoggersOfOneAddress; ++attempt) {
        const std::string name = LogFileNameFor(addressText, attempt);
        std::error_code code;
        if (std::filesystem::create_directory(std::filesystem::path(claims) / name, code))
            return name;
        if (code) return std::nullopt;
    }
    return std::nullopt;
}

std::string LogPathBeside(const std::string& path, const std::tm& readAt, int attempt) {
    const std::filesystem::path whole(path);
    char stamp[32];
    if (std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &readAt) == 0) stamp[0] = '\0';
    std::string name = whole.stem().string() + stamp;
    if (attempt > 1) {
        name += '-';
        name += std::to_string(attempt);
    }
    name += whole.extension().string();
    // Beside it in the folder as the owner spelled it: no separator of another kind.
    return std::filesystem::path(whole).replace_filename(name).string();
}

std::optional<std::string> LogPathByAddress(const std::string& folder, const std::string& port,
                                            const std::vector<std::string>& portMaps,
                                            const std::string& claims, std::string& addressText,
                                            std::FILE* err) {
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
    if (claims.empty())
        return (std::filesystem::path(folder) / LogFileNameFor(addressText)).string();
    int attempt = 1;
    const std::optional<std::string> name = ClaimLogFileName(claims, addressText, attempt);
    if (!name) {
        std::fprintf(err, "skylift: no name in the batch could be claimed for the log of %s\n",
                     addressText.c_str());
        return std::nullopt;
    }
    if (attempt > 1)
        std::fprintf(err,
                     "skylift: warning: another logger in this batch tells the same address %s; "
                     "this one's log goes to %s\n",
                     addressText.c_str(), name->c_str());
    return (std::filesystem::path(folder) / *name).string();
}

}  // namespace skylift::cli
